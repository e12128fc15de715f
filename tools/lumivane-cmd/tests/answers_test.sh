#!/bin/sh
# Runs the developer tool against a fresh data folder and checks its answers and exit status.
# Usage: answers_test.sh LUMIVANE_CMD
set -u
cmd=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
failures=0

# expect STATUS EXPECTED-OUTPUT ARGS...
expect() {
  want_status=$1
  want_out=$2
  shift 2
  out=$("$cmd" --data-dir "$data/lumivane" "$@" 2>/dev/null)
  status=$?
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ]; then
    echo "FAIL: lumivane-cmd $*"
    echo "  status $status (want $want_status)"
    echo "  output $out"
    echo "  wanted $want_out"
    failures=$((failures + 1))
  fi
}

info='{"name":"Lumivane","tagline":"AI Photo & Video Studio","vendor":"RUMA GROUP","identifier":"com.rumaxel.lumivane","version":"0.1.1","environment":"production","authConfigured":false,"dataDir":"'"$data"'/lumivane"}'
expect 0 "$info"
expect 0 "$info" app_info '{}'
expect 0 '[]' catalog_list
expect 0 'null' task_cancel
expect 1 '{"code":"INTERNAL","message":"diagnostic failure requested by the caller"}' diagnostics_fail
expect 1 '"command App_info not found"' App_info
expect 1 '"invalid args `catalogId` for command `catalog_list_assets`: command catalog_list_assets missing required key catalogId"' catalog_list_assets '{}'
expect 1 '{"code":"INVALID_INPUT","message":"Ese identificador de catálogo no es válido."}' catalog_list_assets '{"catalogId":"abc"}'
expect 2 '' catalog_list_assets '{not json'
# Paths are read before any file-system call: a NUL would otherwise cut the path and walk its parent.
not_a_folder='{"code":"INVALID_INPUT","message":"La ruta elegida no es una carpeta de este equipo."}'
mkdir -p "$data/card/sub"
expect 1 "$not_a_folder" catalog_index_folder '{"path":"'"$data"'/card\u0000/sub","probeMetadata":false}'
expect 1 "$not_a_folder" catalog_index_folder '{"path":"card","probeMetadata":false}'
# The arguments' own decoding refuses text that is not UTF-8.
expect 2 '' catalog_index_folder "$(printf '{"path":"/tmp/\377","probeMetadata":false}')"
# Several commands run in one process, one answer a line; one rejection sets the exit status.
expect 1 '[]
{"code":"INTERNAL","message":"diagnostic failure requested by the caller"}
null' catalog_list diagnostics_fail task_cancel

[ -f "$data/lumivane/lumivane-catalog.db" ] || { echo "FAIL: no catalogue in the data folder"; failures=$((failures + 1)); }
exit "$failures"
