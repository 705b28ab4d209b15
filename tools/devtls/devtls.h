// Throw-away TLS material for local test and demo servers: a CA made in memory, a server
// certificate for 127.0.0.1 and localhost signed by it, and the CA's empty revocation list.
// Nothing is checked in and nothing outlives a day, so no key ever expires in the repository.
//
// Windows checks revocation: a server certificate that names no place to fetch its CA's
// revocation list fails there. Servers reached from Windows pass `crl_url`, an http address
// where they serve the list (ca.crl), and the certificate names it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillax::devtls {

// PEM texts of one CA and one server certificate it signed.
struct TlsMaterial {
  std::string ca_cert_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
  std::string crl_der;          // the CA's revocation list (DER), empty: nothing is revoked
  std::string revoked_crl_der;  // the same list naming the server certificate as revoked
};

// Paths of the PEM files written by write_tls_files.
struct TlsFiles {
  std::filesystem::path ca_cert;      // trust this one (QUILLAX_CA_FILE)
  std::filesystem::path server_cert;  // the server's certificate
  std::filesystem::path server_key;   // the server's private key (unencrypted)
  std::filesystem::path crl;          // the CA's revocation list (DER), to serve at crl_url
  std::filesystem::path revoked_crl;  // the list that revokes the server certificate instead
};

// The names a server certificate is issued for by default, in subject-alternative-name form.
inline constexpr const char* kLoopbackNames = "IP:127.0.0.1,DNS:localhost";

// A fresh CA (P-256, valid from an hour ago for a day), a server certificate for `names`
// (subject-alternative-name form) signed by it, naming `crl_url` as the place of the CA's
// revocation list when not empty, and that list, empty and valid as long (and a second one that
// revokes the server certificate, for servers whose certificate must read as revoked). Empty
// optional when OpenSSL fails. Any thread.
std::optional<TlsMaterial> make_tls_material(const char* names = kLoopbackNames,
                                             const std::string& crl_url = {});

// Makes fresh material and writes "ca.pem", "server.pem", "server-key.pem", "ca.crl" and
// "revoked.crl" into
// `folder` (created when missing). Empty optional when making or writing fails.
std::optional<TlsFiles> write_tls_files(const std::filesystem::path& folder,
                                        const char* names = kLoopbackNames,
                                        const std::string& crl_url = {});

}  // namespace quillax::devtls
