#!/usr/bin/env bash
# Signing as scripts/dist does it, with a throw-away CA and code-signing certificate made here:
# without a certificate nothing is changed; with one (PEM certificate and key, or a PKCS#12
# file with a password) the program, the setup's uninstaller and the setup are signed, and
# osslsigncode verifies them against that CA, and against no other; a changed byte breaks the
# signature; a key that is not the certificate's signs nothing and leaves the file as it was.
# Usage: win32_sign_test.sh SOURCE_DIR BUILT_QUILLAX_EXE
set -euo pipefail
source_dir="$1" built="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
unset QUILLAX_SIGN_CERT QUILLAX_SIGN_KEY QUILLAX_SIGN_PASS_FILE QUILLAX_SIGN_TIMESTAMP
sign="$source_dir/cmake/sign-exe"
verifies() { osslsigncode verify -CAfile "$2" -in "$1" >"$1.verify" 2>&1; }

# A CA, its code-signing certificate, and a second CA with a key of its own.
ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
    -subj "/CN=$1" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
ca test-ca
ca other-ca
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Quillax test signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null
printf 'a throw-away password\n' >pass
openssl pkcs12 -export -inkey signer.key -in signer.pem -passout file:pass -out signer.pfx

# Without a certificate: made, not signed, not changed by the signing step.
mkdir plain
"$source_dir/cmake/make-setup" plain "$built" >/dev/null
setup="$(ls plain/quillax-*-setup.exe)"
for file in plain/quillax.exe "$setup"; do
  ! verifies "$file" test-ca.pem || fail "$file verifies without a certificate"
  cp "$file" unchanged
  "$sign" "$file" >/dev/null
  cmp -s "$file" unchanged || fail "sign-exe changed $file without a certificate"
done

# With a PEM certificate and key: everything signed, and valid against its CA only.
mkdir signed
QUILLAX_SIGN_CERT="$work/signer.pem" QUILLAX_SIGN_KEY="$work/signer.key" \
  "$source_dir/cmake/make-setup" signed "$built" >make-setup.log 2>&1 ||
  { cat make-setup.log >&2; fail "make-setup with a certificate failed"; }
# The uninstaller is signed inside the setup, before it is packed: sign-exe says so for it.
[ "$(grep -c ': .* signed$' make-setup.log)" -eq 3 ] ||
  { cat make-setup.log >&2; fail "not the program, the uninstaller and the setup signed"; }
setup="$(ls signed/quillax-*-setup.exe)"
for file in signed/quillax.exe "$setup"; do
  verifies "$file" test-ca.pem || { cat "$file.verify" >&2; fail "$file does not verify against its CA"; }
  ! verifies "$file" other-ca.pem || fail "$file verifies against another CA"
  # One byte of the program's code changed: the signature no longer matches.
  cp "$file" tampered.exe
  offset=$(($(stat -c %s tampered.exe) / 3))
  printf '\x5a' | dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none
  ! verifies tampered.exe test-ca.pem || fail "$file verifies after a byte of it changed"
done

# A PKCS#12 file with a password in a file.
cp plain/quillax.exe pfx.exe
QUILLAX_SIGN_CERT="$work/signer.pfx" QUILLAX_SIGN_PASS_FILE="$work/pass" "$sign" pfx.exe >/dev/null
verifies pfx.exe test-ca.pem || { cat pfx.exe.verify >&2; fail "the PKCS#12 signature does not verify"; }

# The other CA's key with the signer's certificate: refused, the file left as it was.
cp plain/quillax.exe wrong-key.exe
if QUILLAX_SIGN_CERT="$work/signer.pem" QUILLAX_SIGN_KEY="$work/other-ca.key" "$sign" wrong-key.exe \
  >/dev/null 2>&1; then
  fail "sign-exe signed with a key that is not the certificate's"
fi
cmp -s wrong-key.exe plain/quillax.exe || fail "a failed signing changed the file"
[ ! -e wrong-key.exe.signing ] || fail "a failed signing left its output behind"
echo "signing: unsigned without a certificate; signed and verified with one; tampering and other CAs fail"
