#!/usr/bin/env bash
# quillax.exe under Wine, closed while its announcement exchange is under way: once while the
# announcement server is silent (the exchange stalls before any answer) and once while it
# trickles its body, RUNS times each. Every time the program must end within 10 s of Alt+F4 with
# status 0 (no crash, no hang): what waits on the network is given up, and the network's
# sessions close after every worker has ended.
# Usage: cmake/on-xvfb win32_exit_test.sh WINE_RUN PREFIX QUILLAX_EXE WIRE_INFO [RUNS]
set -euo pipefail
wine_run="$1" prefix="$2" program="$3" info="$4" runs="${5:-20}"
read -r _ _ _ _ silent trickle _ <"$info"
[ -n "$trickle" ] || { echo "no slow listeners in $info" >&2; exit 1; }
# The marketplace is a port where nothing listens: only the announcement waits.
export QUILLAX_MARKET_HOST=localhost:1

pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null || true' EXIT

# One run: start, wait for the window, let the announcement get under way, close, wait. Wine's
# server stays up between runs on this display (a fresh one costs seconds a run); the last run
# ends it.
run_once() {
  local notice="$1" wait_ms="$2" keep="$3" window="" status=0
  QUILLAX_NOTICE_HOST="localhost:${notice##*:}" QUILLAX_WINE_DISPLAY=current \
    QUILLAX_WINE_KEEP_SERVER="$keep" "$wine_run" "$prefix" "$program" &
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
  sleep "0.$(printf '%03d' "$wait_ms")"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key alt+F4
  if ! timeout 10 tail --pid="$pid" -f /dev/null; then
    echo "quillax.exe did not end within 10 s of Alt+F4" >&2
    return 1
  fi
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "quillax.exe ended with status $status" >&2; return 1; }
}

for kind in silent trickle; do
  host="$silent"
  [ "$kind" = trickle ] && host="$trickle"
  for run in $(seq 1 "$runs"); do
    # The close falls at a different moment of the exchange each time (100 to 900 ms in).
    keep=1
    [ "$kind" = trickle ] && [ "$run" -eq "$runs" ] && keep=""
    if ! run_once "$host" $((100 + (run * 137) % 800)) "$keep"; then
      echo "run $run with a $kind announcement server failed" >&2
      exit 1
    fi
  done
  echo "$runs runs with a $kind announcement server: each ended with status 0"
done
