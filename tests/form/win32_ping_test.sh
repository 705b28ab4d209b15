#!/usr/bin/env bash
# Under a virtual X display: while the Windows build's window waits for a stalled answer
# (win32_responsive_test, run under Wine), sends it the desktop's hung-window probe
# (_NET_WM_PING) from the Linux side, as a window manager does, and fails when a ping goes
# unanswered or comes back later than 200 ms.
# Usage: cmake/on-xvfb win32_ping_test.sh WINE_RUN PREFIX TEST_EXE X11_PING
set -euo pipefail
wine_run="$1" prefix="$2" test_exe="$3" x11_ping="$4"

state="$(mktemp -d)"
QUILLAX_PING_STATE="Z:${state//\//\\}" QUILLAX_WINE_DISPLAY=current "$wine_run" "$prefix" \
  "$test_exe" --gtest_filter='Win32Responsive.AnswersTheDesktopsPingWhileTheAnswerStalls' &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$state"' EXIT

# The test writes "stalled" once its request is out and the answer held.
for _ in $(seq 1 1200); do
  [ -e "$state/stalled" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the test ended before the answer stalled" >&2; exit 1; }
  sleep 0.1
done
[ -e "$state/stalled" ] || { echo "the answer never stalled" >&2; exit 1; }

window="$(xdotool search --onlyvisible --name '^Quillax上架助手1\.2$' | head -n 1 || true)"
[ -n "$window" ] || { echo "no main window on the display" >&2; exit 1; }
status=0
"$x11_ping" "$window" 5 200 || status=$?
touch "$state/pinged"
test_status=0
wait "$pid" || test_status=$?
trap 'rm -rf "$state"' EXIT
[ "$test_status" -eq 0 ] || { echo "win32_responsive_test failed" >&2; exit 1; }
exit "$status"
