#!/usr/bin/env bash
# Both preview sizes of 16 generated 24-megapixel JPEGs, cold cache, against vipsthumbnail.
#
#   bench/previews.sh [BUILD_DIR]        (default: build; use a Release build for real numbers)
#
# Our side: build/bin/preview_bench on N threads over a catalogue of the photos. The other side: per photo
# `vipsthumbnail --size 1600` and `--size 320` under `xargs -P N`, VIPS_CONCURRENCY=1. N = min(4, processors).
# Goals: photos/s at least vipsthumbnail's; peak memory per worker at most vipsthumbnail's peak; a warm rerun
# decodes nothing (its time is only the cache reads).
set -euo pipefail

build_dir=${1:-build}
bench="$build_dir/bin/preview_bench"
cmd="$build_dir/bin/lumivane-cmd"
for tool in "$bench" "$cmd"; do [[ -x "$tool" ]] || { echo "missing $tool" >&2; exit 2; }; done
for tool in ffmpeg vipsthumbnail /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

n=$(nproc)
((n > 4)) && n=4
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-preview-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/data" "$work/vips"

echo "generating 16 photos of 6000x4000 in $work/photos ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=6000x4000:rate=1:duration=16" -vf "noise=alls=24:allf=t" \
  -q:v 2 "$work/photos/IMG_%02d.jpg"
LUMIVANE_LOG=error "$cmd" --data-dir "$work/data" catalog_index_folder "{\"path\":\"$work/photos\",\"probeMetadata\":false}" >/dev/null

seconds() { awk "BEGIN{printf \"%.3f\", ($2 - $1) / 1e9}"; }

sync
echo "lumivane ($n workers):"
"$bench" --data-dir "$work/data" --workers "$n" | tee "$work/ours.txt"
ours_s=$(awk '/^seconds/{print $2}' "$work/ours.txt")
ours_kib=$(awk '/^peak RSS/{print $3}' "$work/ours.txt")

echo "vipsthumbnail ($n at a time):"
start=$(date +%s%N)
# shellcheck disable=SC2016
find "$work/photos" -name '*.jpg' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P "$n" -n 1 sh -c '
  for size in 1600 320; do
    /usr/bin/time -f %M -a -o "$0/rss.txt" vipsthumbnail --size $size -o "$0/%s_$size.jpg" "$1"
  done' "$work/vips"
end=$(date +%s%N)
vips_s=$(seconds "$start" "$end")
vips_kib=$(sort -n "$work/vips/rss.txt" | tail -1)
echo "seconds $vips_s"
echo "peak RSS of one run $vips_kib KiB"

echo "warm rerun (served from the cache):"
"$bench" --data-dir "$work/data" --workers "$n" | grep -E '^(seconds|assets/s)'

awk -v o="$ours_s" -v v="$vips_s" -v ok="$ours_kib" -v vk="$vips_kib" -v n="$n" 'BEGIN {
  printf "photos/s ratio (lumivane / vipsthumbnail): %.2f (goal >= 1.0)\n", v / o
  printf "peak RSS per worker: lumivane %.0f KiB, vipsthumbnail %d KiB (goal: lumivane <= vipsthumbnail)\n", ok / n, vk
}'
