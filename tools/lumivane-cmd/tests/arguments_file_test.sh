#!/bin/sh
# "@FILE" carries a project body far past the 128 KiB one command-line argument may hold; it is stored and
# read back byte for byte. Usage: arguments_file_test.sh LUMIVANE_CMD
set -eu
cmd=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
run() { "$cmd" --data-dir "$data/lumivane" "$@" 2>/dev/null; }

session=$(run session_create '{"name":"Boda"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
python3 - "$data" "$session" <<'PY'
import json, sys
data, session = sys.argv[1], sys.argv[2]
clips = [{"id": "c%d" % i, "kind": "photo", "durationMs": 3000, "grade": {"note": "ñ" * 480}} for i in range(600)]
body = json.dumps({"name": "Grande", "tracks": [{"id": "main", "kind": "video", "clips": clips}]}, ensure_ascii=False)
assert 600_000 < len(body.encode()) < 786_432
open(data + "/body.json", "w", encoding="utf-8").write(body)
json.dump({"id": None, "sessionId": session, "name": "Grande", "json": body}, open(data + "/save.json", "w"))
PY
id=$(run project_save "@$data/save.json" | python3 -c 'import json,sys; print(json.load(sys.stdin))')
run project_get '{"id":"'"$id"'"}' | python3 -c '
import json, sys
doc = json.load(sys.stdin)
assert doc["json"] == open(sys.argv[1], encoding="utf-8").read(), "the body changed"
' "$data/body.json"

status=0
run project_save "@$data/missing.json" >/dev/null || status=$?
[ "$status" = 2 ] || { echo "FAIL: an unreadable arguments file gave status $status"; exit 1; }
echo ok
