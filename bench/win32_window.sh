#!/usr/bin/env bash
# The Win32 window under Wine on a virtual display: start-up to the window shown (Wine's own
# start included, its server already running), the idle working set, the CPU of a 10 s
# pause_with_events as the program measures it and as Linux sees the Wine process and the Wine
# server, the working set a list of 50 000 catalogue rows adds, and the size of the stripped
# quillax.exe. Builds the windows preset.
# Usage: bench/win32_window.sh   (scripts/bench passes its build folder, which is not used)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${QUILLAX_BENCH_XVFB:-}" ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target win32_window_bench quillax >/dev/null
  export QUILLAX_BENCH_XVFB=1
  exec cmake/on-xvfb "$0" "$@"
fi
build=build/windows
prefix="$PWD/$build/wineprefix"
bench="$build/bench/win32/win32_window_bench.exe"
cmake/wine-run "$prefix" "$bench" "$(date +%s%N)" 10 >/dev/null  # warms Wine up

# Linux's count of CPU ticks of the processes named $1 (utime + stime).
ticks() {
  local total=0 pid
  for pid in $(pgrep -f "$1" || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
# The pause, then the same time in a plain GetMessage loop: what Wine itself costs.
for mode in pause getmessage; do
  cmake/wine-run "$prefix" "$bench" "$(date +%s%N)" 10000 "$mode" &
  runner=$!
  sleep 3  # well inside the wait, which starts about a second after launch
  before=$(( $(ticks win32_window_bench.exe) + $(ticks wineserver) ))
  sleep 5
  after=$(( $(ticks win32_window_bench.exe) + $(ticks wineserver) ))
  wait "$runner"
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v mode="$mode" 'BEGIN {
    printf "Linux: the Wine process and server over 5 s of the %s: %.2f %% of a core\n", mode,
           t / hz / 5 * 100 }'
done
# What the product list holds a row, for a page of 50 000 products.
cmake/wine-run "$prefix" "$bench" "$(date +%s%N)" 50000 rows
stripped="$(mktemp)"
x86_64-w64-mingw32-strip -o "$stripped" "$build/src/app/quillax.exe"
echo "quillax.exe, stripped: $(stat -c %s "$stripped") bytes"
rm -f "$stripped"
