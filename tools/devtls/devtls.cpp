/*
 * Generates throw-away TLS material with OpenSSL, in memory and optionally on disk.
 * make_tls_material creates two P-256 keys and a self-signed CA allowed to sign certificates and
 * CRLs. It then creates a server certificate for the given subjectAltName list, signed by that CA
 * and optionally naming a CRL location, plus two CA-signed CRLs: one empty and one revoking the
 * server certificate. Results are serialized through memory BIOs, and a failure at any step yields
 * nullopt. write_tls_files writes the five results under fixed names and narrows the key file to
 * its owner.
 */
#include "devtls.h"

#include <fstream>
#include <functional>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillax::devtls {
namespace {

// Lets unique_ptr free each OpenSSL object with its matching free function, passed as a non-type
// template parameter.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

KeyPtr make_key() { return KeyPtr(EVP_EC_gen("P-256")); }

// The context names issuer and subject, so values such as keyid:always can read the issuer's key
// identifier and hash can digest the subject key. X509_add_ext adds a copy, so ext is freed on
// return.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `key` named `common_name`, valid from an hour ago for a day; issuer
// fields are filled by sign_certificate.
CertPtr new_certificate(EVP_PKEY* key, const char* common_name) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  // Random 128-bit serials keep the CA and server certificates, and those of separate runs, apart,
  // which matters because the revoking CRL names the server only by serial.
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // positive
  std::unique_ptr<BIGNUM, Deleter<BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) return nullptr;
  X509_set_version(cert.get(), X509_VERSION_3);
  // Starting an hour back keeps a certificate made just now from reading as not yet valid on a
  // clock slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quillax dev"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

// The CA's revocation list, valid from an hour ago for a day, naming `revoked` (revoked an hour
// ago) or, when null, no certificate.
std::string crl_der(X509* ca, EVP_PKEY* ca_key, X509* revoked) {
  std::unique_ptr<X509_CRL, Deleter<X509_CRL_free>> crl(X509_CRL_new());
  if (!crl || X509_CRL_set_version(crl.get(), 1) != 1 ||  // v2, for its extensions
      X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca)) != 1) {
    return {};
  }
  std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>> last(X509_gmtime_adj(nullptr, -3600));
  std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>> next(X509_gmtime_adj(nullptr, 24 * 3600));
  if (!last || !next || X509_CRL_set1_lastUpdate(crl.get(), last.get()) != 1 ||
      X509_CRL_set1_nextUpdate(crl.get(), next.get()) != 1) {
    return {};
  }
  if (revoked != nullptr) {
    // Once X509_CRL_add0_revoked succeeds the CRL owns entry, so it is freed here only when a step
    // fails first; its revocation date reuses lastUpdate.
    X509_REVOKED* entry = X509_REVOKED_new();
    if (entry == nullptr) return {};
    if (X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked)) != 1 ||
        X509_REVOKED_set_revocationDate(entry, last.get()) != 1 ||
        X509_CRL_add0_revoked(crl.get(), entry) != 1) {
      X509_REVOKED_free(entry);
      return {};
    }
    X509_CRL_sort(crl.get());
  }
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context carries the CA and the CRL, so keyid:always copies the CA's subject key identifier
  // and fails if it has none.
  X509V3_set_ctx(&ctx, ca, nullptr, nullptr, crl.get(), 0);
  ExtPtr key_id(X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always"));
  std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>> number(ASN1_INTEGER_new());
  // Both lists carry CRL number 1; signing comes last, so the signature covers every extension
  // added before it.
  if (!key_id || X509_CRL_add_ext(crl.get(), key_id.get(), -1) != 1 || !number ||
      ASN1_INTEGER_set(number.get(), 1) != 1 ||
      X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, number.get(), 0, 0) != 1 ||
      X509_CRL_sign(crl.get(), ca_key, EVP_sha256()) == 0) {
    return {};
  }
  unsigned char* der = nullptr;
  // With der null, i2d allocates the buffer itself; it is copied into the string and then
  // released.
  const int size = i2d_X509_CRL(crl.get(), &der);
  if (size <= 0) return {};
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return out;
}

// An empty result, from a failed write or no output, is what make_tls_material treats as failure.
std::string pem_of(const std::function<int(BIO*)>& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Binary mode keeps the DER CRL bytes unchanged; a failed open leaves the stream failed, so it
// also returns false.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

std::optional<TlsMaterial> make_tls_material(const char* names, const std::string& crl_url) {
  KeyPtr ca_key = make_key();
  KeyPtr server_key = make_key();
  if (!ca_key || !server_key) return std::nullopt;

  CertPtr ca = new_certificate(ca_key.get(), "Quillax throw-away test CA");
  // Self-signed: its issuer is its own subject, and it is signed with its own key below, after
  // every extension is added.
  if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1) {
    return std::nullopt;
  }
  if (!add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
    return std::nullopt;
  }

  CertPtr server = new_certificate(server_key.get(), "localhost");
  // The server's issuer name and authorityKeyIdentifier both come from the CA, which already
  // carries its subjectKeyIdentifier at this point.
  if (!server || X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1) {
    return std::nullopt;
  }
  if (!add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(server.get(), ca.get(), NID_key_usage,
                     "critical,digitalSignature,keyEncipherment") ||
      !add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(server.get(), ca.get(), NID_subject_alt_name, names) ||
      !add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      (!crl_url.empty() && !add_extension(server.get(), ca.get(), NID_crl_distribution_points,
                                          ("URI:" + crl_url).c_str())) ||
      X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0) {
    return std::nullopt;
  }

  TlsMaterial material;
  material.ca_cert_pem = pem_of([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  material.server_cert_pem = pem_of([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  material.server_key_pem = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  material.crl_der = crl_der(ca.get(), ca_key.get(), nullptr);
  // Signed by the same CA for the same server certificate, so a client can be tested against an
  // accepting and a rejecting list.
  material.revoked_crl_der = crl_der(ca.get(), ca_key.get(), server.get());
  if (material.ca_cert_pem.empty() || material.server_cert_pem.empty() ||
      material.server_key_pem.empty() || material.crl_der.empty() ||
      material.revoked_crl_der.empty()) {
    return std::nullopt;
  }
  return material;
}

std::optional<TlsFiles> write_tls_files(const std::filesystem::path& folder, const char* names,
                                        const std::string& crl_url) {
  std::optional<TlsMaterial> material = make_tls_material(names, crl_url);
  if (!material) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  TlsFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem",
                 folder / "ca.crl", folder / "revoked.crl"};
  // A failed write stops there and leaves the files already written in place.
  if (!write_file(files.ca_cert, material->ca_cert_pem) ||
      !write_file(files.crl, material->crl_der) ||
      !write_file(files.revoked_crl, material->revoked_crl_der) ||
      !write_file(files.server_cert, material->server_cert_pem) ||
      !write_file(files.server_key, material->server_key_pem)) {
    return std::nullopt;
  }
  std::filesystem::permissions(
      files.server_key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      error);
  return files;
}

}  // namespace quillax::devtls
