#!/usr/bin/env bash
# quillax.exe under Wine on a virtual X display: the window shows with its caption, Alt+F4 from
# the keyboard closes it, and the program then ends with status 0. Every exchange goes to a
# port on this machine where nothing listens, so it fails at once.
# Usage: cmake/on-xvfb win32_program_test.sh WINE_RUN PREFIX QUILLAX_EXE
set -euo pipefail
wine_run="$1" prefix="$2" program="$3"
export QUILLAX_MARKET_HOST=localhost:1 QUILLAX_NOTICE_HOST=localhost:1

QUILLAX_WINE_DISPLAY=current "$wine_run" "$prefix" "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 600); do
  window="$(xdotool search --onlyvisible --name '^Quillax上架助手1\.2$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "quillax.exe ended before its window showed" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no window captioned Quillax上架助手1.2" >&2; exit 1; }
xdotool windowfocus --sync "$window"
xdotool key alt+F4
status=0
timeout 60 tail --pid="$pid" -f /dev/null || { echo "quillax.exe did not end after Alt+F4" >&2; exit 1; }
wait "$pid" || status=$?
echo "quillax.exe ended with status $status"
exit "$status"
