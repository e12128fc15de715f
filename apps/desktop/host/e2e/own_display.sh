#!/usr/bin/env bash
# Runs a command on a display of its own, a private Xvfb, so end-to-end tests run side by side (and next to
# other checkouts' tests) without sharing a display.
#   own_display.sh COMMAND [ARGS...]
#
# The number is drawn at random from a high range and retried when taken. Low numbers are avoided: a display
# such as :0 can be held through its abstract socket by a server this machine's /tmp does not show, and the
# program then talks to that server instead of ours.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-display-XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {  # starts Xvfb on display $1; succeeds once it accepts connections
  : >"$work/ready"
  Xvfb ":$1" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/ready" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [[ -s $work/ready ]] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  return 1
}

display=
for _ in $(seq 20); do
  candidate=$((200 + RANDOM % 800))
  if start_server "$candidate"; then
    display=$candidate
    break
  fi
done
if [[ -z $display ]]; then
  echo "own_display.sh: no Xvfb display could be started:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
unset WAYLAND_DISPLAY XAUTHORITY
"$@"
