#!/usr/bin/env bash
# project_list of a session of 50 projects of about 600 KB (460 clips with page-only grades) through
# lumivane-cmd, against python3 reading the same rows with sqlite3 and json.loads; whole processes, median of
# 5 runs each. Goal: at most 1.0x. Also prints read_project_json's throughput.
#   bench/project_list.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/project_list.sh BUILD_DIR}
cmd=$build/bin/lumivane-cmd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data

session=$("$cmd" --data-dir "$data" session_create '{"name":"Bench"}' 2>/dev/null |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
python3 - "$data/lumivane-catalog.db" "$session" <<'PY'
import json, sqlite3, sys
db, session = sys.argv[1], sys.argv[2]
grade = {"temp": 0.12, "tint": -0.05, "wheels": {"lift": [0.01, 0.02, 0.03], "gamma": [0, 0, 0], "gain": [1, 1, 1]},
         "curves": {"all": [[0, 0], [0.25, 0.22], [0.75, 0.8], [1, 1]]}, "hsl": [{"h": 0.1, "s": -0.2, "l": 0.05}] * 8,
         "note": "ajuste de color guardado por la página para esta foto"}
clips = [{"id": f"c{i}", "kind": "photo", "assetId": "7b0c5d1e-0000-4000-8000-000000000001", "label": "IMG_0001.JPG",
          "durationMs": 3000, "effect": "cine", "transition": {"kind": "fade", "durationMs": 700},
          "keyframes": [{"tMs": 0, "scale": 1}, {"tMs": 3000, "scale": 1.18, "x": 0.15, "y": -0.1}], "grade": grade}
         for i in range(460)]
body = json.dumps({"name": "Boda", "tracks": [{"id": "main", "kind": "video", "name": "Video", "muted": False,
                                               "clips": clips}]}, ensure_ascii=False, separators=(",", ":"))
con = sqlite3.connect(db)
for i in range(50):
    stamp = f"2026-01-01T00:00:{i:02d}+00:00"
    con.execute("INSERT INTO video_projects VALUES (?, ?, ?, ?, ?, ?)", (f"p{i}", session, f"P{i}", body, stamp, stamp))
con.commit()
print(f"bench: 50 projects of {len(body.encode()) / 1000:.0f} KB")
PY

cat > "$work/reference.py" <<'PY'
import json, sqlite3, sys
con = sqlite3.connect(sys.argv[1])
rows = con.execute("SELECT id, session_id, name, body, updated_at FROM video_projects WHERE session_id = ? "
                   "ORDER BY updated_at DESC", (sys.argv[2],)).fetchall()
out = []
for id, session_id, name, body, updated_at in rows:
    doc = json.loads(body)
    clips = sum(len(t.get("clips", [])) for t in doc["tracks"])
    out.append({"id": id, "name": name, "sessionId": session_id, "clips": clips, "updatedAt": updated_at})
print(json.dumps(out)[:0])
PY

median() {
  local runs=() start end
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    runs+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
ours=$(median "$cmd" --data-dir "$data" project_list '{"sessionId":"'"$session"'"}')
theirs=$(median python3 "$work/reference.py" "$data/lumivane-catalog.db" "$session")
python3 -c "print(f'bench: project_list {$ours} ms, python3 sqlite3 + json.loads {$theirs} ms, ratio {$ours / $theirs:.2f}x (goal <= 1.0x)')"
if [[ -x $build/bin/project_json_bench ]]; then
  "$build/bin/project_json_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E "median|bytes_per_second" || true
fi
