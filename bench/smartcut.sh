#!/usr/bin/env bash
# The smart cut of a generated 10-minute 1920x1080 recording like phone footage (30 fps, a key frame every 30
# frames, H.264 with AAC sound) against FFmpeg decoding all of it.
#
#   bench/smartcut.sh [BUILD_DIR]        (default: build; use a Release build)
#
# Prints what build/bin/smartcut_bench prints: analysis / full decode (goal <= 0.6), analysis / the two passes
# run directly (goal <= 1.05) and the cancel latency (goal <= 0.5 s). Environment: SECONDS_LONG (default 600).
set -euo pipefail

build_dir=${1:-build}
bench="$build_dir/bin/smartcut_bench"
length=${SECONDS_LONG:-600}
[[ -x "$bench" ]] || { echo "missing $bench (build the smartcut_bench target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "FFmpeg not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/lumivane-smartcut-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "making a ${length}-second 1080p recording..."
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$length" \
  -f lavfi -i "sine=frequency=440:duration=$length" -shortest \
  -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac "$work/recording.mp4"
"$bench" "$work/recording.mp4"
