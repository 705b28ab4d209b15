#!/usr/bin/env bash
# quillax.exe under Wine, closed while an exchange is under way: its announcement while the
# announcement server is silent (the exchange stalls before any answer) and while it trickles
# its body, RUNS times each; the login's POST while the marketplace says nothing (Enter in 账号
# logs in), and nothing under way (idle), 5 times each. Every time the program must end within
# 10 s of Alt+F4 with status 0 (no crash, no hang): what waits on the network is given up, and
# the network's sessions close after every worker has ended, or stay for the process's end while
# a given-up call still uses them. How long each close took is printed, the slowest per kind
# last (a measurement, not a condition).
# Usage: cmake/on-xvfb win32_exit_test.sh WINE_RUN PREFIX QUILLAX_EXE WIRE_INFO [RUNS]
set -euo pipefail
wine_run="$1" prefix="$2" program="$3" info="$4" runs="${5:-20}"
read -r _ _ _ _ silent trickle _ <"$info"
[ -n "$trickle" ] || { echo "no slow listeners in $info" >&2; exit 1; }

pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null || true' EXIT

# One run: start, wait for the window, let the exchange get under way, close, wait. The
# marketplace and the announcement host are host:port each, a port where nothing listens for the
# side that must not wait; with `login` the window logs in first. Wine's server stays up between
# runs on this display (a fresh one costs seconds a run); the last run ends it.
run_once() {
  local market="$1" notice="$2" login="$3" wait_ms="$4" keep="$5" window="" status=0
  QUILLAX_MARKET_HOST="localhost:${market##*:}" QUILLAX_NOTICE_HOST="localhost:${notice##*:}" \
    QUILLAX_WINE_DISPLAY=current QUILLAX_WINE_KEEP_SERVER="$keep" "$wine_run" "$prefix" "$program" &
  pid=$!
  for _ in $(seq 1 600); do
    window="$(xdotool search --onlyvisible --name '^Quillax上架助手1\.2$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || status=$?
      pid=""
      echo "quillax.exe ended with status $status before its window showed" >&2
      return 1
    fi
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window captioned Quillax上架助手1.2" >&2; return 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  [ -n "$login" ] && xdotool key Return
  sleep "0.$(printf '%03d' "$wait_ms")"
  # A login that fails at once (the silent listener gone) shows its box, which Alt+F4 would close
  # instead of the window.
  if [ -n "$login" ] && xdotool search --onlyvisible --name '^登录失败$' >/dev/null 2>&1; then
    echo "the login did not wait: it failed at once (is the wire server still up?)" >&2
    return 1
  fi
  local asked
  asked=$(date +%s%N)
  xdotool key alt+F4
  # Looked at every 10 ms, so the time printed below is the close's own.
  if ! timeout 10 tail -s 0.01 --pid="$pid" -f /dev/null; then
    echo "quillax.exe did not end within 10 s of Alt+F4" >&2
    return 1
  fi
  took_ms=$((($(date +%s%N) - asked) / 1000000))
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "quillax.exe ended with status $status" >&2; return 1; }
}

nobody=localhost:1
# idle: nothing under way (both hosts refuse at once), the time a close takes anyway. The login
# goes early, while the wire servers (which end by themselves after minutes) surely listen.
for kind in idle login silent trickle; do
  market="$nobody" notice="$silent" login=""
  [ "$kind" = idle ] && notice="$nobody"
  [ "$kind" = trickle ] && notice="$trickle"
  [ "$kind" = login ] && market="$silent" notice="$nobody" login=1
  slowest=0
  # The announcement's two kinds are the ones to repeat; a few runs time the other two.
  count="$runs"
  [ "$kind" = idle ] || [ "$kind" = login ] && count=$((runs < 5 ? runs : 5))
  for run in $(seq 1 "$count"); do
    # The close falls at a different moment of the exchange each time (100 to 900 ms in).
    keep=1
    [ "$kind" = trickle ] && [ "$run" -eq "$count" ] && keep=""
    if ! run_once "$market" "$notice" "$login" $((100 + (run * 137) % 800)) "$keep"; then
      echo "run $run ($kind) failed" >&2
      exit 1
    fi
    echo "run $run ($kind): ended $took_ms ms after Alt+F4"
    [ "$took_ms" -gt "$slowest" ] && slowest=$took_ms
  done
  echo "$count runs ($kind): each ended with status 0, the slowest $slowest ms after Alt+F4"
done
