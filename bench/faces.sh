#!/usr/bin/env bash
# Face detection on previews against decoding the photo, on generated 24 MP photos.
#
#   bench/faces.sh [BUILD_DIR]        (default: build; use a Release build)
#
# Generates PHOTOS (default 6) 6000x4000 JPEG photos (tiled textures with portraits of several sizes, from the
# python3-skimage pictures that scripts/setup unpacks), then prints the median milliseconds of detect_faces on
# the preview fitted into 1600 and 3200 pixels (build/bin/faces_bench) and the median of `djpeg` decoding the
# same files, and the ratios. Goal: detection at 1600 px <= 1.0x the decode (finding the faces costs no more
# than decoding the photo). Set KEEP=1 to keep the generated photos.
set -euo pipefail

build_dir=${1:-build}
bench="$build_dir/bin/faces_bench"
photos=${PHOTOS:-6}
skimage=$(cd "$(dirname "$0")/.." && pwd)/build/test-data/skimage
[[ -x "$bench" ]] || { echo "missing $bench (build the faces_bench target)" >&2; exit 2; }
command -v djpeg >/dev/null || { echo "djpeg not installed (libjpeg-turbo-progs)" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick not installed" >&2; exit 2; }
[[ -f "$skimage/astronaut.png" ]] || { echo "missing $skimage (run scripts/setup)" >&2; exit 2; }

work=$(mktemp -d /tmp/lumivane-faces-bench-XXXXXX)
[[ "${KEEP:-0}" == 1 ]] && echo "photos kept in $work" || trap 'rm -rf "$work"' EXIT

textures=(brick grass gravel)
for ((i = 0; i < photos; i++)); do
  texture=${textures[i % 3]}
  # Portraits whose faces are about 5 %, 10 % and 20 % of the 4000-pixel side, at places that vary by photo.
  convert -size 6000x4000 tile:"$skimage/$texture.png" \
    \( "$skimage/astronaut.png" -resize 400% \) -geometry +$((300 + 150 * i))+$((200 + 50 * i)) -composite \
    \( "$skimage/astronaut.png" -resize 200% \) -geometry +$((3000 - 100 * i))+$((1800 + 60 * i)) -composite \
    \( "$skimage/astronaut.png" -flop -resize 100% \) -geometry +$((4800 - 80 * i))+$((600 + 90 * i)) -composite \
    -attenuate 0.4 +noise Gaussian -quality 92 "$work/photo$i.jpg"
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
detect_ms() {  # box
  "$bench" --box "$1" "$work"/photo*.jpg | python3 -c 'import json,sys; [print(json.loads(l)["ms"]) for l in sys.stdin]' |
    median
}
decode_ms() {
  for f in "$work"/photo*.jpg; do
    djpeg "$f" >/dev/null  # warm the page cache
    local start end
    start=$(date +%s%N)
    djpeg "$f" >/dev/null
    end=$(date +%s%N)
    python3 -c "print(($end - $start) / 1e6)"
  done | median
}

"$bench" --box 1600 "$work"/photo*.jpg
at1600=$(detect_ms 1600)
at3200=$(detect_ms 3200)
decode=$(decode_ms)
echo "detect_faces median: ${at1600} ms at 1600 px, ${at3200} ms at 3200 px; djpeg median: ${decode} ms"
python3 -c "print(f'ratio at 1600 px: {$at1600 / $decode:.2f}x (goal <= 1.0x); at 3200 px: {$at3200 / $decode:.2f}x')"
