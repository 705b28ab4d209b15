#!/usr/bin/env bash
# The per-user setup under Wine, in a fresh prefix of its own on a virtual X display: a silent
# install (the files, the Start-menu shortcut, the Uninstall entry), the installed program's
# window, an install while that program runs (the question, and nothing replaced), an upgrade
# in place over an older copy kept elsewhere (the seller's data untouched), and a silent
# uninstall (nothing of the setup left, the program's start entry gone, the data kept), and an
# uninstall whose question is answered No (the data deleted).
# Every exchange of the program goes to a port on this machine where nothing listens.
# Usage: cmake/on-xvfb win32_setup_test.sh WINE_RUN PREFIX SETUP_EXE
set -euo pipefail
wine_run="$1" setup="$3"
base="$2-setup"
export QUILLAX_MARKET_HOST=localhost:1 QUILLAX_NOTICE_HOST=localhost:1
# Wine's output in UTF-8, so that the Chinese names read back as they were written.
export LC_ALL=C.UTF-8
# Every program of the test runs on this display with one Wine server, ended at the end.
export QUILLAX_WINE_DISPLAY=current QUILLAX_WINE_KEEP_SERVER=1
export WINEPREFIX="$base-display"
# The shortcuts the setup makes stay in the prefix: Wine's menu builder would copy them into this
# machine's menus and desktop.
export QUILLAX_WINE_DLLOVERRIDES="winemenubuilder.exe=d"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64

program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
wine() { "$wine_run" "$base" "$@"; }
# Waits until every program of the prefix has ended (a setup's helpers, the uninstaller's copy
# of itself in the temporary folder).
settle() { "$wineserver" -w; }

rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
user="$(id -un)"
home="$WINEPREFIX/drive_c/users/$user"
installed="$home/AppData/Local/Programs/Quillax"
installed_win='C:\users\'"$user"'\AppData\Local\Programs\Quillax'
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillax上架助手.lnk"
data="$home/AppData/Local/Quillax"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillax'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
built="$(dirname "$setup")"

# What the Uninstall entry and the shortcut say: checked after the install and the upgrade.
check_installed() {
  local folder="$1" folder_win="$2" entry link name expected
  for name in quillax.exe LICENSE.txt; do
    cmp -s "$built/$name" "$folder/$name" || fail "$folder/$name is not the one the setup carries"
  done
  [ -f "$folder/uninstall.exe" ] || fail "no uninstall.exe in $folder"
  [ "$(find "$folder" -mindepth 1 | wc -l)" -eq 3 ] || fail "more than the three files in $folder"
  link="$(lnkinfo "$shortcut")" || fail "no Start-menu shortcut Quillax上架助手"
  grep -qF "$folder_win\\quillax.exe" <<<"$link" || fail "the shortcut does not start $folder_win\\quillax.exe: $link"
  # Wine's console programs print non-ASCII as "?": the entry is read from an export in UTF-16.
  wine uninstaller --list | grep -q '^Quillax|||Quillax' || fail "uninstaller --list does not show Quillax上架助手"
  rm -f "$WINEPREFIX/drive_c/entry.reg"
  wine reg export "$key" 'C:\entry.reg' >/dev/null
  entry="$(iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/entry.reg" | tr -d '\r')"
  # Each value as written, with the export's escapes (\\ and \") undone.
  while IFS='=' read -r name expected; do
    [ "$(sed -n "s/^\"$name\"=\"\(.*\)\"$/\1/p" <<<"$entry" | sed 's/\\\(.\)/\1/g')" = "$expected" ] ||
      fail "the Uninstall entry's $name is not $expected: $entry"
  done <<EOF
DisplayName=Quillax上架助手
DisplayVersion=1.2
Publisher=Quillax
DisplayIcon=$folder_win\\quillax.exe,0
InstallLocation=$folder_win
UninstallString="$folder_win\\uninstall.exe"
QuietUninstallString="$folder_win\\uninstall.exe" /S
EOF
  grep -q '^"EstimatedSize"=dword:0*[1-9a-f]' <<<"$entry" || fail "no size in the Uninstall entry"
}

# Starts the installed program and waits for its window (program_window).
start_program() {
  "$wine_run" "$base" "$1" >/dev/null &
  program_pid=$!
  local window=""
  for _ in $(seq 1 600); do
    window="$(xdotool search --onlyvisible --name '^Quillax上架助手1\.2$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the installed quillax.exe ended before its window showed"
    sleep 0.1
  done
  [ -n "$window" ] || fail "the installed quillax.exe shows no window captioned Quillax上架助手1.2"
  program_window="$window"
}

# 1. A silent install into the fresh prefix.
wine "$setup" /S || fail "the silent install ended with status $?"
check_installed "$installed" "$installed_win"
[ ! -e "$home/Desktop/Quillax上架助手.lnk" ] || fail "a silent install made a desktop shortcut"
echo "silent install: files, shortcut and Uninstall entry as expected"

# 2. The installed program opens its window; the setup, run while it does, asks to close it and
#    replaces nothing: silently it fails with status 2, interactively it asks and Cancel ends it.
start_program "$installed/quillax.exe"
before="$(stat -c '%s %Y' "$installed/quillax.exe" "$installed/uninstall.exe")"
status=0
wine "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "a silent install over the running program ended with status $status, not 2"
"$wine_run" "$base" "$setup" >/dev/null &
setup_pid=$!
question=""
for _ in $(seq 1 300); do
  question="$(xdotool search --onlyvisible --name '^Quillax上架助手 (安装|Setup)$' 2>/dev/null | head -n 1 || true)"
  [ -n "$question" ] && break
  kill -0 "$setup_pid" 2>/dev/null || fail "the setup ended without asking while the program runs"
  sleep 0.1
done
[ -n "$question" ] || fail "the setup did not ask to close the running program"
# The one window is the question: the setup's own pages come only after it.
[ "$(xdotool search --onlyvisible --name '^Quillax上架助手 (安装|Setup)$' | wc -l)" -eq 1 ] ||
  fail "the setup shows more than its question while the program runs"
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key Escape
status=0
timeout 60 tail --pid="$setup_pid" -f /dev/null || fail "the setup did not end after Cancel"
wait "$setup_pid" || status=$?
[ "$status" -eq 2 ] || fail "the setup cancelled over the running program ended with status $status, not 2"
[ "$(stat -c '%s %Y' "$installed/quillax.exe" "$installed/uninstall.exe")" = "$before" ] ||
  fail "the setup changed the installed files while the program ran"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while the setup asked"
xdotool windowfocus --sync "$program_window" 2>/dev/null || true
xdotool key alt+F4
timeout 60 tail --pid="$program_pid" -f /dev/null || fail "the installed program did not end after Alt+F4"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "the installed program ended with status $status"
echo "running program: the silent setup failed with 2, the setup asked, nothing was replaced"

# 3. An upgrade over an older copy that the seller installed in a folder of their own: it is
#    updated where it is, and the release record and the log stay as they were.
settle
mkdir -p "$WINEPREFIX/drive_c/Tools"
mv "$installed" "$WINEPREFIX/drive_c/Tools/Quillax"
older="$WINEPREFIX/drive_c/Tools/Quillax"
older_win='C:\Tools\Quillax'
printf 'an older quillax.exe' >"$older/quillax.exe"
rm "$older/LICENSE.txt"
wine reg add "$key" /v DisplayVersion /d 1.1 /f >/dev/null
wine reg add "$key" /v InstallLocation /d "$older_win" /f >/dev/null
mkdir -p "$data/records"
printf '\xef\xbb\xbf时间,店铺账号\r\n2026-12-01T08:00:00+08:00,shop\r\n' >"$data/records/2026-12.csv"
printf 'a line of the log\n' >"$data/quillax.log"
saved="$(cd "$data" && sha256sum records/2026-12.csv quillax.log)"
wine "$setup" /S || fail "the upgrade ended with status $?"
check_installed "$older" "$older_win"
[ ! -e "$installed" ] || fail "the upgrade installed a second copy in the default folder"
[ "$(wine uninstaller --list | grep -c 'Quillax')" -eq 1 ] || fail "more than one Uninstall entry after the upgrade"
[ "$(cd "$data" && sha256sum records/2026-12.csv quillax.log)" = "$saved" ] || fail "the upgrade changed the seller's data"
echo "upgrade: updated in place in $older_win, the data kept"

# 4. A silent uninstall: the setup's files, shortcut and entry go, with the start entry the
#    program makes at login; other start entries, the record and the log stay.
wine reg add "$run_key" /v Quillax /d "\"$older_win\\quillax.exe\"" /f >/dev/null
wine reg add "$run_key" /v Other /d 'C:\other.exe' /f >/dev/null
wine "$older/uninstall.exe" /S || fail "the silent uninstall ended with status $?"
settle
[ ! -e "$older" ] || fail "the uninstall left $(find "$older" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start-menu shortcut"
! wine uninstaller --list | grep -q 'Quillax' || fail "the uninstall left the Uninstall entry"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall left the key $key"
runs="$(wine reg query "$run_key")"
! grep -q 'Quillax' <<<"$runs" || fail "the uninstall left the start entry Quillax: $runs"
grep -q 'Other' <<<"$runs" || fail "the uninstall removed another program's start entry"
[ "$(cd "$data" && sha256sum records/2026-12.csv quillax.log)" = "$saved" ] || fail "the silent uninstall did not keep the record and the log"
echo "silent uninstall: nothing of the setup left, the record and the log kept"

# 5. The uninstaller's question, answered from the keyboard: after its confirmation page it asks
#    whether to keep the record and the log, and No deletes them with their folder.
wine "$setup" /S || fail "the install before the asked uninstall ended with status $?"
wine "$installed/uninstall.exe" >/dev/null
caption='^Quillax上架助手 (卸载|Uninstall) ?$'
# Waits for N visible windows of the uninstaller; prints the smallest (the question over its page).
uninstaller_windows() {
  local count="$1" windows="" window
  for _ in $(seq 1 300); do
    windows="$(xdotool search --onlyvisible --name "$caption" 2>/dev/null || true)"
    [ "$(grep -c . <<<"$windows")" -ge "$count" ] && break
    sleep 0.1
  done
  [ "$(grep -c . <<<"$windows")" -ge "$count" ] || fail "the uninstaller does not show $count window(s)"
  for window in $windows; do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "$((WIDTH * HEIGHT)) $window"
  done | sort -n | head -n 1 | cut -d ' ' -f 2
}
page="$(uninstaller_windows 1)"
xdotool windowfocus --sync "$page" 2>/dev/null || true
xdotool key Return
question="$(uninstaller_windows 2)"
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key n
for _ in $(seq 1 300); do
  [ ! -e "$installed" ] && [ ! -e "$data" ] && break
  sleep 0.1
done
[ ! -e "$data" ] || fail "No to the question kept $(find "$data" | tr '\n' ' ')"
[ ! -e "$installed" ] || fail "the asked uninstall left $(find "$installed" | tr '\n' ' ')"
! wine reg query "$key" >/dev/null 2>&1 || fail "the asked uninstall left the key $key"
page="$(uninstaller_windows 1)"
xdotool windowfocus --sync "$page" 2>/dev/null || true
xdotool key Return
for _ in $(seq 1 300); do
  [ -z "$(xdotool search --onlyvisible --name "$caption" 2>/dev/null || true)" ] && break
  sleep 0.1
done
[ -z "$(xdotool search --onlyvisible --name "$caption" 2>/dev/null || true)" ] ||
  fail "the uninstaller's last page did not close on Enter"
settle
echo "asked uninstall: No deleted the record, the log and their folder"
