#!/usr/bin/env bash
# Runs the Secret Service tests on private session buses: one with a keyring daemon that holds
# a login keyring unlocked with a throw-away password (kept, read, replaced and deleted; then
# the keyring locked), one with no service that can keep a secret.
#   secret_service_session.sh TEST_BINARY
set -euo pipefail
test_binary=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The daemon keeps its keyrings under the scratch folder, never the user's.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
export XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

cat > "$scratch/with-keyring.sh" <<'INNER'
set -euo pipefail
printf 'throw-away-unlock' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
"$1" --gtest_filter='SecretService.*'
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock \
  array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
"$1" --gtest_filter='LockedSecretService.*'
INNER
dbus-run-session -- bash "$scratch/with-keyring.sh" "$test_binary"

# A bus that can start no service: nothing answers for org.freedesktop.secrets.
cat > "$scratch/empty-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$scratch/empty-bus.conf" -- "$test_binary" \
  --gtest_filter='NoSecretService.*'
