#!/usr/bin/env bash
# The .deb of this build: made by CPack, accepted by lintian without an error or a warning,
# unpacked into a scratch root, its desktop entry validated, its icon, manual page, licence and
# changelog in place, and the installed program started headless once.
# Usage: package_test.sh CPACK_CONFIG PROGRAM_SMOKE_TEST SOURCE_DIR
set -euo pipefail
config="$1"
smoke_test="$2"
source_dir="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillax-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package_test: $*" >&2
  exit 1
}

cpack -G DEB --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb="${debs[0]}"

# What Debian asks of a package: an error or a warning from lintian fails the test (its notes
# do not), and so does lintian failing to run.
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' "$work/lintian.log"; then
  cat "$work/lintian.log"
  fail "lintian rejects $(basename "$deb") (status $status)"
fi

# The dependencies come from the libraries the program links.
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libqt6widgets6 libcurl4 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root="$work/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/quillax" ] || fail "no usr/bin/quillax"

entry="$root/usr/share/applications/quillax.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
for line in "Name=Quillax上架助手" "Exec=quillax" "Icon=quillax" "Categories=Office;Network;"; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks $line"
done

doc="$root/usr/share/doc/quillax"
licence_holder="$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")"
grep -qxF "Copyright: $licence_holder" "$doc/copyright" || fail "copyright lacks $licence_holder"
# The changelog's newest entry is this version: a new version needs its own entry.
gunzip -c "$doc/changelog.gz" >"$work/changelog"
logged="$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
[ "$logged" = "$(dpkg-deb --field "$deb" Version)" ] ||
  fail "the changelog's newest entry is $logged, the package $(dpkg-deb --field "$deb" Version)"
[ -f "$root/usr/share/man/man1/quillax.1.gz" ] || fail "no manual page"

icons="$root/usr/share/icons/hicolor"
[ -f "$icons/scalable/apps/quillax.svg" ] || fail "no scalable icon"
for png in "$source_dir"/data/icons/hicolor/*/apps/quillax.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  cmp -s "$png" "$icons/$size/apps/quillax.png" || fail "icon $size missing or different"
done

QUILLAX_INSTALLED_PROGRAM="$root/usr/bin/quillax" "$smoke_test" ||
  fail "the installed program did not start and end cleanly"
echo "package_test: $(basename "$deb") installs, validates and starts"
