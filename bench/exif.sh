#!/usr/bin/env bash
# The still metadata reader against exiftool on 1000 generated JPEGs with EXIF written by exiftool.
#
#   bench/exif.sh [BUILD_DIR]        (default: build; use a Release build for real numbers)
#
# Times whole processes on a warm page cache: `exif_bench DIR` against `exiftool -fast2 -j DIR`.
# Goal: exif_bench's files/s >= 20 x exiftool's. Environment: COUNT (default 1000), RUNS (default 3, best kept).
set -euo pipefail
build_dir=${1:-build}
bench="$build_dir/bin/exif_bench"
count=${COUNT:-1000}
runs=${RUNS:-3}
[[ -x "$bench" ]] || { echo "missing $bench (build the exif_bench target)" >&2; exit 2; }
command -v exiftool >/dev/null || { echo "exiftool not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/lumivane-exif-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
echo "generating $count photos in $work/photos ..."
convert -size 640x480 plasma:fractal -quality 85 "$work/base.jpg"
exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS R5' '-LensModel=RF50mm F1.2 L USM' -ISO=400 \
  -ExposureTime=1/250 -FNumber=2.8 -FocalLength=50 '-Orientation#=6' '-DateTimeOriginal=2024:05:01 10:00:00' \
  '-OffsetTimeOriginal=+02:00' -ExifImageWidth=6000 -ExifImageHeight=4000 "$work/base.jpg"
for ((i = 0; i < count; i++)); do cp "$work/base.jpg" "$(printf '%s/photos/IMG_%04d.jpg' "$work" "$i")"; done
cat "$work"/photos/* >/dev/null  # warm the page cache for both sides

best() {  # command... -> best wall time in seconds over $runs runs
  local best_time=
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best_time=$(python3 -c "t=$end-$start; b='$best_time'; print(t if not b or t < float(b) else b)")
  done
  echo "$best_time"
}

ours=$(best "$bench" "$work/photos")
theirs=$(best exiftool -fast2 -j "$work/photos")
"$bench" "$work/photos"
python3 - "$count" "$ours" "$theirs" <<'PY'
import sys
count, ours, theirs = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
print(f"exif_bench: {count / ours:.0f} files/s ({ours:.3f} s)")
print(f"exiftool -fast2 -j: {count / theirs:.0f} files/s ({theirs:.3f} s)")
ratio = theirs / ours
print(f"ratio {ratio:.1f}x (goal >= 20x): {'met' if ratio >= 20 else 'NOT met'}")
PY
