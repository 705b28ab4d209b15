#!/usr/bin/env bash
# Under a virtual X display: starts win32_boxes_program under Wine, finds the main window and
# each message box by its caption with xdotool, photographs the screen while the first box is
# open, and answers the boxes with Return, Y and N from the keyboard.
# Usage: cmake/on-xvfb win32_screenshot_test.sh WINE_RUN PREFIX PROGRAM PNG
set -euo pipefail
wine_run="$1" prefix="$2" program="$3" png="$4"

QUILLAX_WINE_DISPLAY=current "$wine_run" "$prefix" "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# The first window whose whole name is $1, waiting up to a minute for it.
find_window() {
  local id
  for _ in $(seq 1 600); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before '$1' showed" >&2; return 1; }
    sleep 0.1
  done
  echo "no window named '$1'" >&2
  return 1
}

# Focuses the box named $1 and types key $2 into it.
answer() {
  local box
  box="$(find_window "$1")"
  xdotool windowfocus --sync "$box"
  xdotool key "$2"
}

find_window 'Quillax上架助手1\.2' >/dev/null
find_window '登录成功' >/dev/null
sleep 0.5  # the box paints after it maps
mkdir -p "$(dirname "$png")"
import -window root "$png"
echo "screenshot: $png"
answer '登录成功' Return
answer '公告' y
answer '确认' n
wait "$pid"
