// Adds a PEM certificate to the current user's ROOT store of the Windows system it runs on:
// under Wine, the prefix of the wire tests trusts their local server's throw-away CA this way.
// Usage: trust_ca.exe CA.pem (one certificate or a bundle). Exit status 0 when every
// certificate of the file is in the store.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// wincrypt.h needs the types windows.h declares, so it must come after it, against the
// alphabetical order the formatter would give the two.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

namespace {

// Adds one PEM certificate block to `store`; false when it cannot be read or added.
bool add_certificate(HCERTSTORE store, const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return false;
  }
  return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  std::size_t at = pem.find(begin);
  if (at == std::string::npos) return 1;
  HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
  if (store == nullptr) return 1;
  // Every certificate of a bundle, one block at a time.
  bool added = true;
  while (at != std::string::npos) {
    const std::size_t next = pem.find(begin, at + begin.size());
    added = add_certificate(store, pem.substr(at, next == std::string::npos ? next : next - at)) &&
            added;
    at = next;
  }
  CertCloseStore(store, 0);
  return added ? 0 : 1;
}
