#!/usr/bin/env bash
# quillax --resume, the real program headless, with no input at all: the settings written as the
# seller's choice keeps them, the password in a real Secret Service (a keyring daemon on a
# private session bus, unlocked with a throw-away password) and the demo marketplace down for
# the first attempts. The program tries again on its schedule (a minute shortened to 300 ms),
# logs in once the marketplace is up, selects the kept supplier and arms the timer; a second
# copy started with --resume finds the shop's claim held and ends by itself; and no file the
# program wrote holds the password.
#   resumed_start_session.sh QUILLAX DEMO_MARKET KEEP_PASSWORD_BINARY
set -euo pipefail
program=$1 demo=$2 keep=$3
scratch=$(mktemp -d)
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The demo marketplace's files stay out of the program's home: its request log holds the login
# body, password included, as the marketplace received it.
server=$scratch/server
home=$scratch/home
mkdir -p "$server" "$home"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state
export XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_CONFIG_HOME/quillax" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# waits up to 60 s for a file to exist
wait_file() {
  for _ in $(seq 1 600); do [ -f "$1" ] && return 0; sleep 0.1; done
  echo "no $1 after 60 s" >&2
  return 1
}

# A first start of the demo marketplace gives two free ports and its TLS files; it is stopped
# again, so that the program first finds nothing listening there.
"$demo" --tls-dir "$server/tls" --env-file "$server/first.env" >"$server/first.out" 2>&1 &
demo_pid=$!
wait_file "$server/first.env"
kill "$demo_pid"
wait "$demo_pid" || true
demo_pid=""
market_host=$(sed -n 's/^QUILLAX_MARKET_HOST=//p' "$server/first.env")
notice_host=$(sed -n 's/^QUILLAX_NOTICE_HOST=//p' "$server/first.env")
export QUILLAX_MARKET_HOST=$market_host QUILLAX_NOTICE_HOST=$notice_host
export QUILLAX_CA_FILE=$server/tls/ca.pem QT_QPA_PLATFORM=offscreen QUILLAX_RESUME_MINUTE_MS=300
export DEMO=$demo PROGRAM=$program KEEP=$keep SERVER=$server

cat >"$XDG_CONFIG_HOME/quillax/settings.ini" <<SETTINGS
[resume]
host=$market_host
account=demo
supplier_id=10587
supplier_name=蓝海通信
interval=3
SETTINGS

cat >"$scratch/on-bus.sh" <<'INNER'
set -euo pipefail
log=$XDG_STATE_HOME/quillax/quillax.log
# waits up to 60 s for a line of the program's log holding $1
wait_line() {
  for _ in $(seq 1 600); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the log never said: $1" >&2
  cat "$log" >&2 || true
  return 1
}
printf 'throw-away-unlock' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
KEEP_PASSWORD=demo123 "$KEEP" "$QUILLAX_MARKET_HOST" demo

"$PROGRAM" --resume &
first=$!
trap 'kill "$first" 2>/dev/null || true; [ -z "${demo_pid:-}" ] || kill "$demo_pid" 2>/dev/null || true' EXIT
# Two attempts fail on a port where nothing listens; then the marketplace comes up there.
wait_line "resumed start: the marketplace was not reached (the exchange line above says why); attempt 3 in 2 minutes"
"$DEMO" --https-port "${QUILLAX_MARKET_HOST##*:}" --http-port "${QUILLAX_NOTICE_HOST##*:}" \
  --cert "$SERVER/tls/server.pem" --key "$SERVER/tls/server-key.pem" --log "$SERVER/requests.log" \
  --env-file "$SERVER/second.env" >"$SERVER/second.out" 2>&1 &
demo_pid=$!
wait_line "resumed start: the timed update is resumed"
grep -qF "resumed start: supplier 10587 selected" "$log"
grep -qF "timed update armed: every 3 minutes" "$log"
grep -qF "resumed start: box 登录成功 not shown" "$log"
# The requests of 登录, in order: login, registration, supplier list.
grep '^== https' "$SERVER/requests.log" | sed -E 's/ \(port [0-9]+\)$//; s/\?.*//' >"$SERVER/paths"
printf '%s\n' '== https POST /api/plan-market/shop/login' \
  '== https POST /api/plan-market/supplier/add' '== https GET /api/qlx/supplier/list' |
  diff - "$SERVER/paths"

# The start entry and the restart registration can both fire: the second copy ends by itself.
status=0
timeout 60 "$PROGRAM" --resume || status=$?
[ "$status" -eq 0 ] || { echo "the second copy ended with status $status" >&2; exit 1; }
wait_line "resumed start: another running copy keeps the timed update of this shop; this copy ends"
# and asked nothing, of the marketplace or the announcement host (the first copy's announcement
# came while both were down)
[ "$(grep -c '^== https' "$SERVER/requests.log")" -eq 3 ]
if grep -q '^== http GET /qlxnotice.txt' "$SERVER/requests.log"; then
  echo "the second copy fetched the announcement" >&2
  exit 1
fi

kill -TERM "$first"
status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] || { echo "the first copy ended with status $status" >&2; exit 1; }
INNER
dbus-run-session -- bash "$scratch/on-bus.sh"

# The keyring daemon's own files are sealed with the unlock password; every other file under
# the program's home is the program's (settings, log, record, claim) or the toolkit's.
if grep -rlF --exclude-dir=keyrings demo123 "$home" "$XDG_RUNTIME_DIR"; then
  echo "the password is in the files above" >&2
  exit 1
fi
find "$home" "$XDG_RUNTIME_DIR" -type f | sed "s#^$scratch/##"
echo "resumed start: logged in after retries, supplier selected, timer armed; second copy ended"
