#!/usr/bin/env bash
# The photo analysis of a project, end to end, on generated camera-sized photos.
#
#   bench/session_analyse.sh [BUILD_DIR]        (default: build; use a Release build)
#
# Generates PHOTOS (default 200) 6000x4000 JPEGs of about 8 MB (ffmpeg testsrc2 with noise that changes every
# frame, -q:v 3, portraits composited), imports them into a new project with an empty previews folder, then
# times `session_analyse` through lumivane-cmd (4 workers on a machine of 4 or more processors) with its peak
# RSS (/usr/bin/time -f %M). Prints photos/s, the per-photo breakdown of build/bin/analysis_steps_bench on
# STEPS (default 8) of the photos, the remainder (catalogue writes and scheduling), and the ratio to
# vipsthumbnail making the 1600 and 320 px previews of every photo under `xargs -P4`, VIPS_CONCURRENCY=1.
# Goals: at least 20 photos/s on 8 cores; peak RSS under 1 GiB. KEEP=1 keeps the photos.
set -euo pipefail

build_dir=${1:-build}
cmd="$build_dir/bin/lumivane-cmd"
steps="$build_dir/bin/analysis_steps_bench"
photos=${PHOTOS:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
skimage=$root/build/test-data/skimage
for tool in "$cmd" "$steps"; do [[ -x "$tool" ]] || { echo "missing $tool (build it first)" >&2; exit 2; }; done
for tool in ffmpeg vipsthumbnail /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed (scripts/setup)" >&2; exit 2; }
done
[[ -f "$skimage/astronaut.png" ]] || { echo "missing $skimage (run scripts/setup)" >&2; exit 2; }

work=$(mktemp -d /tmp/lumivane-analyse-bench-XXXXXX)
[[ "${KEEP:-0}" == 1 ]] && echo "photos kept in $work/card" || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card" "$work/thumbs"

# Two portraits per photo, moving a little from frame to frame, faces about 5 % and 12 % of the height.
ffmpeg -v error -f lavfi -i "testsrc2=size=6000x4000:rate=1" -loop 1 -i "$skimage/astronaut.png" \
  -filter_complex "[0]noise=alls=18:allf=t[bg];[1]split[a][b];[a]scale=1900:-1[big];[b]scale=800:-1[small];\
[bg][big]overlay=x='600+mod(n*37,2000)':y=900[t];[t][small]overlay=x='4200-mod(n*23,1500)':y=400" \
  -frames:v "$photos" -q:v 3 "$work/card/foto%04d.jpg"
echo "photos: $photos, $(du -sm "$work/card" | cut -f1) MB"

data="$work/data"
run() { LUMIVANE_LOG=error "$cmd" --data-dir "$data" "$@"; }
session=$(run session_create '{"name":"Bench"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
run session_import "{\"paths\":[\"$work/card\"],\"sessionId\":\"$session\",\"probeMetadata\":false}" >/dev/null
rm -rf "$data/previews"
sync

start=$(date +%s%N)
/usr/bin/time -f %M -o "$work/rss" \
  env LUMIVANE_LOG=error "$cmd" --data-dir "$data" session_analyse "{\"sessionId\":\"$session\"}" >"$work/report"
end=$(date +%s%N)
seconds=$(python3 -c "print(($end - $start) / 1e9)")
python3 - "$work/report" "$seconds" "$(cat "$work/rss")" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
seconds, rss_kib = float(sys.argv[2]), int(sys.argv[3])
print(f"session_analyse: {report['analysed']} analysed, {report['failed']} failed in {seconds:.1f} s: "
      f"{report['analysed'] / seconds:.1f} photos/s (goal >= 20 on 8 cores); peak RSS {rss_kib / 1024:.0f} MiB "
      f"(goal < 1024)")
PY

"$steps" $(ls "$work"/card/*.jpg | head -n "${STEPS:-8}") | tail -n 1 >"$work/steps"
workers=$(python3 -c "import os; print(min(4, len(os.sched_getaffinity(0))))")
python3 - "$work/steps" "$seconds" "$photos" "$workers" <<'PY'
import json, sys
steps = json.load(open(sys.argv[1]))
seconds, photos, workers = float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
per_photo = seconds * 1000 * workers / photos
measured = sum(v for k, v in steps.items() if k not in ("file", "encode"))
print(f"per photo on one worker ({per_photo:.0f} ms): decode + resample {steps['previews'] - steps['encode']:.0f}, "
      f"encode {steps['encode']:.0f}, read back {steps['readBack']:.0f}, signals {steps['signals']:.0f}, "
      f"faces {steps['faces']:.0f}, face measures {steps['faceMeasures']:.0f}, detail {steps['detail']:.0f}, "
      f"catalogue and rest {max(0.0, per_photo - measured):.0f} ms")
PY

start=$(date +%s%N)
ls "$work"/card/*.jpg | VIPS_CONCURRENCY=1 xargs -P4 -I{} sh -c \
  'n=$(basename {} .jpg); vipsthumbnail {} --size 1600 -o "'"$work"'/thumbs/$n-1600.jpg[Q=82]" &&
   vipsthumbnail {} --size 320 -o "'"$work"'/thumbs/$n-320.jpg[Q=82]"'
end=$(date +%s%N)
python3 -c "v = ($end - $start) / 1e9; print(f'vipsthumbnail 1600 + 320 px: {v:.1f} s, {$photos / v:.1f} photos/s; \
session_analyse takes {$seconds / v:.2f}x its time')"
