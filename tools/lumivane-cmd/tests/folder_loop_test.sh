#!/bin/sh
# Indexes a folder that holds a bind mount of itself (a loop of the file system) and checks that the ingest
# ends and catalogues each file once. The mount is made as root of a private user and mount namespace
# (unshare -rm); where that is not possible the test is skipped (exit 77) with the reason.
# Usage: folder_loop_test.sh LUMIVANE_CMD
set -u
cmd=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

card="$work/card"
mkdir -p "$card/sub/loop"
printf '\377\330xxxxxxxxxxxxxxxxxxxx\377\331' >"$card/one.jpg"
printf '\377\330yyyyyyyyyyyyyyyyyyyy\377\331' >"$card/sub/two.jpg"
printf 'notes' >"$card/sub/notes.txt"

if ! reason=$(unshare -rm sh -c "mount --bind '$card' '$card/sub/loop'" 2>&1); then
  echo "skipped: cannot bind-mount in a private namespace here: $reason"
  exit 77
fi

answer=$(timeout 60 unshare -rm sh -c 'mount --bind "$1" "$1/sub/loop" && exec "$2" --data-dir "$3" \
  catalog_index_folder "{\"path\":\"$1\",\"probeMetadata\":false}"' sh "$card" "$cmd" "$work/data" 2>"$work/log")
status=$?
if [ "$status" != 0 ]; then
  echo "FAIL: the ingest did not answer a report (status $status): $answer"
  cat "$work/log"
  exit 1
fi
# Three files, each once; the folder met again is skipped with a warning and counted as failed.
python3 - "$answer" <<'PY' || { cat "$work/log"; exit 1; }
import json, sys
report = json.loads(sys.argv[1])
want = {"scanned": 3, "added": 2, "unchanged": 0, "skippedNonMedia": 1, "failed": 1, "cancelled": False}
got = {key: report[key] for key in want}
if got != want:
    sys.exit(f"FAIL: report {got}, wanted {want}")
PY
if ! grep -q "skipping unreadable directory entry.*already being walked" "$work/log"; then
  echo "FAIL: no warning for the folder met again"
  cat "$work/log"
  exit 1
fi
