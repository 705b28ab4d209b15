#!/usr/bin/env bash
# quillax.exe under Wine showing an announcement too long for any screen, as it arrives from the
# announcement host (the box shown by the announcement's own thread): a 10 240-letter word then
# 公告, 10 000 Chinese characters without punctuation, and 300 lines of one character. Each
# time win32_box_probe (under the same Wine server) looks at the settled box: inside the work
# area, centred on the window, the text cut at 10 000 characters, scrolling, its buttons in
# view. Then Alt+F4 through the X display closes the box and leaves the window, and Alt+F4 on
# the window ends the program with status 0.
# Usage: cmake/on-xvfb win32_box_test.sh WINE_RUN PREFIX QUILLAX_EXE BOX_PROBE_EXE
set -euo pipefail
wine_run="$1" prefix="$2" program="$3" probe="$4"

served="$(mktemp -d)"
server="" pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null;
      rm -rf "$served"' EXIT

# The announcement host on a free local port, serving the folder's qlxnotice.txt as UTF-8.
python3 - "$served" <<'EOF' &
import functools, http.server, os, sys
folder = sys.argv[1]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(os.path.join(folder, "port.tmp"), "w") as out:
    out.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
EOF
server=$!
for _ in $(seq 1 100); do [ -e "$served/port" ] && break; sleep 0.1; done
port="$(cat "$served/port")"

# The announcement for each case, made as win32_box_probe expects it.
write_notice() {
  python3 - "$1" "$served/qlxnotice.txt" <<'EOF'
import json, sys
case, path = sys.argv[1], sys.argv[2]
titles = {
    "word": "".join(chr(ord("a") + i % 26) for i in range(10240)) + "公告",
    "chinese": "新版本发布" * 2000,
    "lines": "公\n" * 300,
}
with open(path, "w", encoding="utf-8") as out:
    json.dump({"code": 200, "title": titles[case], "url": "http://127.0.0.1:1/"}, out,
              ensure_ascii=False)
EOF
}

# Finds a visible window by its whole caption within 60 s; prints its X id.
find_window() {
  local id=""
  for _ in $(seq 1 600); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

failed=0
for case in word chinese lines; do
  echo "== $case"
  write_notice "$case"
  # Wine's server stays up between runs on this display; the last run ends it.
  keep=1
  [ "$case" = lines ] && keep=""
  QUILLAX_MARKET_HOST=localhost:1 QUILLAX_NOTICE_HOST="localhost:$port" \
    QUILLAX_WINE_DISPLAY=current QUILLAX_WINE_KEEP_SERVER="$keep" "$wine_run" "$prefix" "$program" &
  pid=$!
  find_window 'Quillax上架助手1\.2' >/dev/null || { echo "no main window" >&2; exit 1; }
  status=0
  QUILLAX_WINE_DISPLAY=current QUILLAX_WINE_KEEP_SERVER=1 "$wine_run" "$prefix" "$probe" "$case" ||
    status=$?
  [ "$status" -eq 0 ] || { echo "the $case box is not as it should be" >&2; failed=1; }

  # Alt+F4 on the box closes the box, as its close box does; the window stays.
  box="$(find_window '公告')" || { echo "no 公告 box to close" >&2; exit 1; }
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key alt+F4
  gone=""
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name '^公告$' >/dev/null 2>&1 || { gone=1; break; }
    sleep 0.1
  done
  [ -n "$gone" ] || { echo "Alt+F4 left the $case box open" >&2; failed=1; }
  kill -0 "$pid" 2>/dev/null || { echo "the program ended with its box" >&2; exit 1; }

  # And the window's Alt+F4 ends the program.
  window="$(find_window 'Quillax上架助手1\.2')" || { echo "the window went with the box" >&2; exit 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key alt+F4
  if ! timeout 20 tail -s 0.1 --pid="$pid" -f /dev/null; then
    echo "quillax.exe did not end after Alt+F4 on its window" >&2
    exit 1
  fi
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "quillax.exe ended with status $status" >&2; exit 1; }
done
exit "$failed"
