#!/bin/sh
# Ingests a folder with the developer tool and checks the stored capture metadata: the exact `still` text of a
# JPEG whose EXIF exiftool wrote, NULL for a JPEG without EXIF.
# Usage: still_metadata_test.sh LUMIVANE_CMD
set -u
cmd=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
convert -size 64x48 xc:gray50 "$work/photos/with-exif.jpg" || exit 1
convert -size 64x48 xc:gray50 -strip "$work/photos/without-exif.jpg" || exit 1
exiftool -q -overwrite_original '-Make= "Canon" ' '-Model=Canon EOS R5' '-LensModel=RF50mm F1.2 L USM' -ISO=400 \
  -ExposureTime=1/250 -FNumber=2.8 -FocalLength=50 '-Orientation#=6' '-DateTimeOriginal=2024:05:01 10:00:00' \
  '-OffsetTimeOriginal=+02:00' -ExifImageWidth=6000 -ExifImageHeight=4000 "$work/photos/with-exif.jpg" || exit 1

"$cmd" --data-dir "$work/data" catalog_index_folder "{\"path\":\"$work/photos\",\"probeMetadata\":false}" \
  >"$work/report.json" || { echo "FAIL: catalog_index_folder"; cat "$work/report.json"; exit 1; }

stored=$(sqlite3 "$work/data/lumivane-catalog.db" \
  "SELECT file_name || ' ' || coalesce(still, 'NULL') FROM assets ORDER BY file_name")
want='with-exif.jpg {"pixelWidth":6000,"pixelHeight":4000,"capturedAt":"2024-05-01T10:00:00+02:00","capturedAtHasOffset":true,"cameraMake":"Canon","cameraModel":"Canon EOS R5","lensModel":"RF50mm F1.2 L USM","iso":400,"exposureSeconds":0.004,"fNumber":2.8,"focalLengthMm":50.0,"orientation":6}
without-exif.jpg NULL'
if [ "$stored" != "$want" ]; then
  echo "FAIL: stored still records"
  echo "$stored"
  echo "wanted"
  echo "$want"
  exit 1
fi
grep -q '"probeSucceeded":2' "$work/report.json" || { echo "FAIL: report"; cat "$work/report.json"; exit 1; }
