#!/usr/bin/env bash
# Folder ingest against the plain tools, on a generated memory card of at least 2 GB.
#
#   bench/ingest_card.sh [BUILD_DIR]        (default: build; use a Release build)
#
# Prints two ratios (best of RUNS runs each, page cache warm for both sides):
#   first ingest / `find -type f -print0 | xargs -0 b3sum --num-threads 1`   goal <= 1.2
#   unchanged re-ingest / stat-only `find`                                    goal <= 2.0
# On a card of a few hundred files both sides of the second ratio are mostly process start-up, so the script also
# prints the start-up of lumivane-cmd (app_info) and of /bin/true, and the ingest's own elapsedMs.
# Environment: CARD_DIR (where the card is generated; an existing non-empty folder is reused as the card),
# RUNS (default 3), KEEP_CARD=1 keeps the card.
set -euo pipefail

build_dir=${1:-build}
cmd="$build_dir/bin/lumivane-cmd"
runs=${RUNS:-3}
[[ -x "$cmd" ]] || { echo "missing $cmd (build the lumivane-cmd target)" >&2; exit 2; }
command -v b3sum >/dev/null || { echo "b3sum not installed" >&2; exit 2; }

[[ -n "${CARD_DIR:-}" && -d "$CARD_DIR" && -n "$(ls -A "$CARD_DIR")" && "${KEEP_CARD:-0}" != 1 ]] &&
  { echo "refusing to delete an existing CARD_DIR afterwards; set KEEP_CARD=1 to reuse it" >&2; exit 2; }

work=$(mktemp -d /tmp/lumivane-ingest-bench-XXXXXX)
card=${CARD_DIR:-$work/card}
cleanup() {
  rm -rf "$work/data-first" "$work/data-again"
  if [[ "${KEEP_CARD:-0}" != 1 ]]; then
    rm -rf "$work"
    if [[ -n "${CARD_DIR:-}" ]]; then rm -rf "$CARD_DIR"; fi
  elif [[ -n "${CARD_DIR:-}" ]]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# A card as a camera leaves it: JPEG stills, raw stills, a few clips and small side files. Contents are random
# bytes between the JPEG markers; hashing cost does not depend on the bytes.
make_file() {  # path size_mib [jpeg]
  local path=$1 mib=$2
  if [[ "${3:-}" == jpeg ]]; then
    { printf '\xff\xd8'; head -c $((mib * 1048576 - 4)) /dev/urandom; printf '\xff\xd9'; } >"$path"
  else
    head -c $((mib * 1048576)) /dev/urandom >"$path"
  fi
}
if [[ -n "${CARD_DIR:-}" && -d "$card" && -n "$(ls -A "$card")" ]]; then
  echo "reusing the card in $card"
else
echo "generating the card in $card ..."
mkdir -p "$card/DCIM/100CANON" "$card/DCIM/101CANON" "$card/PRIVATE/M4ROOT/CLIP" "$card/MISC"
for i in $(seq -w 1 160); do make_file "$card/DCIM/100CANON/IMG_0$i.JPG" 8 jpeg; done
for i in $(seq -w 1 24); do make_file "$card/DCIM/101CANON/IMG_1$i.CR3" 25; done
for i in 1 2; do make_file "$card/PRIVATE/M4ROOT/CLIP/C000$i.MP4" 100; done
for i in $(seq -w 1 20); do head -c 4096 /dev/urandom >"$card/MISC/INFO_$i.XML"; done
fi
bytes=$(du -sb "$card" | cut -f1)
files=$(find "$card" -type f | wc -l)
echo "card: $files files, $bytes bytes"
if ((bytes < 2000000000)); then echo "card smaller than 2 GB" >&2; exit 1; fi

now_ns() { date +%s%N; }
best=0
time_best() {  # runs the command RUNS times, sets $best to the fastest run in nanoseconds
  best=0
  local start end took
  for _ in $(seq "$runs"); do
    [[ -n "${BEFORE_EACH:-}" ]] && eval "$BEFORE_EACH"
    start=$(now_ns)
    "$@" >/dev/null
    end=$(now_ns)
    took=$((end - start))
    if ((best == 0 || took < best)); then best=$took; fi
  done
}
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

b3sum_card() { find "$card" -type f -print0 | xargs -0 b3sum --num-threads 1; }
stat_card() { find "$card" -type f -printf '%s %T@ %p\n'; }
ingest() { LUMIVANE_LOG=error "$cmd" --data-dir "$1" catalog_index_folder "{\"path\":\"$card\",\"probeMetadata\":false}"; }
fresh_ingest() { rm -rf "$work/data-first"; ingest "$work/data-first"; }

b3sum_card >/dev/null  # warm the page cache for both sides
time_best b3sum_card
b3sum_ns=$best
time_best fresh_ingest
first_ns=$best
echo "first ingest report: $(fresh_ingest)"

ingest "$work/data-again" >/dev/null
time_best stat_card
find_ns=$best
time_best ingest "$work/data-again"
again_ns=$best
again_report=$(ingest "$work/data-again")
echo "re-ingest report:    $again_report"
again_inside=$(sed -n 's/.*"elapsedMs":\([0-9]*\).*/\1/p' <<<"$again_report")
app_info() { LUMIVANE_LOG=error "$cmd" --data-dir "$work/data-again" app_info; }
time_best app_info
startup_ns=$best
time_best /bin/true
spawn_ns=$best

echo
echo "b3sum --num-threads 1:   $(ms "$b3sum_ns") ms"
echo "first ingest:            $(ms "$first_ns") ms   ratio $(ratio "$first_ns" "$b3sum_ns") (goal <= 1.2)"
echo "stat-only find:          $(ms "$find_ns") ms"
echo "unchanged re-ingest:     $(ms "$again_ns") ms   ratio $(ratio "$again_ns" "$find_ns") (goal <= 2.0)"
echo "process start: lumivane-cmd app_info $(ms "$startup_ns") ms, /bin/true $(ms "$spawn_ns") ms"
echo "re-ingest inside the process (report elapsedMs): $again_inside ms"
