#!/usr/bin/env bash
# A first ingest with metadata probing of generated clips against a shell loop of the same ffprobe command.
#
#   bench/ingest_probe.sh [BUILD_DIR]        (default: build; use a Release build)
#
# Prints the ratio first ingest with probing / `for f in clips; ffprobe ... -i f` (best of RUNS runs each);
# goal <= 1.1. Environment: CLIPS (default 200), RUNS (default 3).
set -euo pipefail

build_dir=${1:-build}
cmd="$build_dir/bin/lumivane-cmd"
runs=${RUNS:-3}
clips=${CLIPS:-200}
[[ -x "$cmd" ]] || { echo "missing $cmd (build the lumivane-cmd target)" >&2; exit 2; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "FFmpeg not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/lumivane-probe-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
folder="$work/clips"
mkdir -p "$folder"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -shortest \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$folder/base.mp4"
for ((i = 1; i < clips; i++)); do
  # Distinct bytes per clip so each gets its own content hash.
  { cat "$folder/base.mp4"; printf '%08d' "$i"; } > "$folder/clip-$i.mp4"
done

now_ns() { date +%s%N; }
time_best() {  # runs the command RUNS times, sets $best to the fastest run in nanoseconds
  best=
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(now_ns)
    "$@" >/dev/null
    end=$(now_ns)
    if [[ -z $best || $((end - start)) -lt $best ]]; then best=$((end - start)); fi
  done
}

probe_loop() {
  for f in "$folder"/*.mp4; do
    ffprobe -v error -print_format json -show_format -show_streams -i "$f"
  done
}
fresh_ingest() {
  rm -rf "$work/data"
  LUMIVANE_LOG=error "$cmd" --data-dir "$work/data" catalog_index_folder "{\"path\":\"$folder\",\"probeMetadata\":true}"
}

time_best probe_loop
loop_ns=$best
time_best fresh_ingest
ingest_ns=$best
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
echo "ffprobe loop over $clips clips: $(ms "$loop_ns") ms"
echo "first ingest with probing:     $(ms "$ingest_ns") ms"
awk -v a="$ingest_ns" -v b="$loop_ns" 'BEGIN { printf "ratio %.3f (goal <= 1.1)\n", a / b }'
