#!/usr/bin/env bash
# quillax.exe --resume under Wine, in a fresh prefix of its own on a virtual X display, with no
# input at all: the settings in %APPDATA%\Quillax\settings.ini as the seller's choice keeps them,
# the password written to the Credential Manager (CredWriteW) by the test's keep_password.exe,
# and the demo marketplace running natively on the Linux side (reached as localhost, its CA
# trusted in the prefix). The program logs in, selects the kept supplier and arms the timer; a
# second copy started with --resume finds the shop's claim held and ends by itself; no file the
# program wrote holds the password.
# Usage: cmake/on-xvfb win32_resumed_start_test.sh WINE_RUN PREFIX QUILLAX_EXE KEEP_PASSWORD_EXE
#                                                  TRUST_CA_EXE DEMO_MARKET
set -euo pipefail
wine_run="$1" program="$3" keep="$4" trust="$5" demo="$6"
base="$2-resume"
export LC_ALL=C.UTF-8
export QUILLAX_WINE_DISPLAY=current QUILLAX_WINE_KEEP_SERVER=1
export WINEPREFIX="$base-display"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
scratch=$(mktemp -d)
demo_pid="" first=""
cleanup() {
  [ -z "$first" ] || kill "$first" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
wine() { "$wine_run" "$base" "$@"; }

rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
"$demo" --tls-dir "$scratch/tls" --log "$scratch/requests.log" --env-file "$scratch/settings" \
  >"$scratch/server.out" 2>&1 &
demo_pid=$!
for _ in $(seq 1 600); do [ -f "$scratch/settings" ] && break; sleep 0.1; done
[ -f "$scratch/settings" ] || fail "the demo marketplace did not start"
# Wine reaches the loopback by the name localhost only; the certificate holds both names.
market_host=$(sed -n 's/^QUILLAX_MARKET_HOST=127\.0\.0\.1/localhost/p' "$scratch/settings")
notice_host=$(sed -n 's/^QUILLAX_NOTICE_HOST=127\.0\.0\.1/localhost/p' "$scratch/settings")
export QUILLAX_MARKET_HOST=$market_host QUILLAX_NOTICE_HOST=$notice_host

wine "$trust" "Z:${scratch//\//\\}\\tls\\ca.pem" || fail "the prefix does not trust the demo's CA"
KEEP_PASSWORD=demo123 wine "$keep" "$market_host" demo || fail "the password was not kept"

home="$WINEPREFIX/drive_c/users/$(id -un)/AppData"
mkdir -p "$home/Roaming/Quillax"
printf '[resume]\r\nhost=%s\r\naccount=demo\r\nsupplier_id=10587\r\nsupplier_name=蓝海通信\r\ninterval=3\r\n' \
  "$market_host" >"$home/Roaming/Quillax/settings.ini"
log="$home/Local/Quillax/quillax.log"
# waits up to 90 s for a line of the program's log holding $1
wait_line() {
  for _ in $(seq 1 900); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$log" >&2 || true
  fail "the log never said: $1"
}

wine "$program" --resume &
first=$!
wait_line "resumed start: the timed update is resumed"
grep -qF "resumed start: supplier 10587 selected" "$log" || fail "no supplier selected"
grep -qF "timed update armed: every 3 minutes" "$log" || fail "the timer was not armed"
grep -qF "resumed start: box 登录成功 not shown" "$log" || fail "the welcome box was not logged"
grep '^== https' "$scratch/requests.log" | sed -E 's/ \(port [0-9]+\)$//; s/\?.*//' >"$scratch/paths"
printf '%s\n' '== https POST /api/plan-market/shop/login' \
  '== https POST /api/plan-market/supplier/add' '== https GET /api/qlx/supplier/list' |
  diff - "$scratch/paths" || fail "not the requests of 登录"

# The first copy showed its announcement as every start does: answered 否 (N) from the keyboard.
box=""
for _ in $(seq 1 300); do
  box="$(xdotool search --onlyvisible --name '^公告$' 2>/dev/null | head -n 1 || true)"
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "the first copy showed no announcement"
# A box takes keys once it has painted: N again until it has gone.
for _ in $(seq 1 20); do
  sleep 0.5
  xdotool search --onlyvisible --name '^公告$' >/dev/null 2>&1 || break
  xdotool windowfocus --sync "$box"
  xdotool key n
done
! xdotool search --onlyvisible --name '^公告$' >/dev/null 2>&1 || fail "the announcement took no answer"

status=0
timeout 120 "$wine_run" "$base" "$program" --resume || status=$?
[ "$status" -eq 0 ] || fail "the second copy ended with status $status"
wait_line "resumed start: another running copy keeps the timed update of this shop; this copy ends"
[ "$(grep -c '^== https' "$scratch/requests.log")" -eq 3 ] || fail "the second copy asked the marketplace"
# nor fetched an announcement: the first copy's is the only one
[ "$(grep -c '^== http GET /qlxnotice.txt' "$scratch/requests.log")" -eq 1 ] ||
  fail "the second copy fetched the announcement"

window="$(xdotool search --onlyvisible --name '^Quillax上架助手1\.2$' 2>/dev/null | head -n 1 || true)"
[ -n "$window" ] || fail "no window captioned Quillax上架助手1.2"
# The first copy closed by the close button of its caption (Wine draws it, 12 px in from the
# top right corner): once the second copy's window has come and gone, Wine gives the keyboard to
# no window of its own, so Alt+F4 would go nowhere.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH - 12)) 12 click 1
timeout 60 tail --pid="$first" -f /dev/null || fail "the first copy did not end after its close button"
status=0
wait "$first" || status=$?
first=""
[ "$status" -eq 0 ] || fail "the first copy ended with status $status"

wine "$keep" --forget "$market_host" demo || fail "the password was not deleted"
if grep -rlF demo123 "$home/Roaming/Quillax" "$home/Local/Quillax"; then
  fail "the password is in the files above"
fi
find "$home/Roaming/Quillax" "$home/Local/Quillax" -type f | sed "s#^$home/##"
echo "quillax.exe --resume: logged in, supplier selected, timer armed; the second copy ended"
