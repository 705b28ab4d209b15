/*
 * Checks the development TLS material against OpenSSL's own chain verification: the server
 * certificate verifies as a TLS server for the loopback address and localhost only, and only
 * against the CA made with it. write_tls_files is checked to leave PEM files that verify the same
 * way. Given a revocation list address, the certificate names it as its single distribution point,
 * and a check that demands a list passes only when the CA's empty list is supplied. read_cert and
 * verifies hold each OpenSSL object in a unique_ptr with its free function, so each is released on
 * every return, including an ASSERT's early exit.
 */
#include "devtls/devtls.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace quillax::devtls {
namespace {

// Returns a pointer holding null when the text does not parse as a PEM certificate; the memory bio
// reads the string in place, and the string outlives the bio here.
std::unique_ptr<X509, decltype(&X509_free)> read_cert(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                BIO_free);
  return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
}

// Verifies `server_pem` against `ca_pem` as a TLS client would for `host` (an IP or a name).
bool verifies(const std::string& ca_pem, const std::string& server_pem, const char* host) {
  auto ca = read_cert(ca_pem);
  auto server = read_cert(server_pem);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  // The CA is the only trust anchor in the store, with no system roots, so a certificate from any
  // other CA cannot chain and fails.
  X509_STORE_add_cert(store.get(), ca.get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), server.get(), nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // A host of digits and dots alone is checked as an IPv4 address against the certificate's IP
  // entries; anything else, such as "localhost", is checked as a DNS name.
  if (std::string(host).find_first_not_of("0123456789.") == std::string::npos) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host);
  } else {
    X509_VERIFY_PARAM_set1_host(param, host, 0);
  }
  // X509_verify_cert gives 1 on success; 0 or a negative error both count as not verified.
  return X509_verify_cert(ctx.get()) == 1;
}

TEST(DevTls, ServerCertificateVerifiesForLoopbackNamesAgainstItsOwnCaOnly) {
  // Two independent sets, each with its own CA, so the last check can show one set's CA does not
  // vouch for the other's server.
  auto one = make_tls_material();
  auto other = make_tls_material();
  ASSERT_TRUE(one && other);
  EXPECT_TRUE(verifies(one->ca_cert_pem, one->server_cert_pem, "127.0.0.1"));
  EXPECT_TRUE(verifies(one->ca_cert_pem, one->server_cert_pem, "localhost"));
  // A name outside the loopback names fails on the host check alone, though the chain is good.
  EXPECT_FALSE(verifies(one->ca_cert_pem, one->server_cert_pem, "example.org"));
  EXPECT_FALSE(verifies(other->ca_cert_pem, one->server_cert_pem, "127.0.0.1"));
}

TEST(DevTls, WritesThePemFiles) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "devtls_test";
  auto files = write_tls_files(folder);
  ASSERT_TRUE(files);
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_TRUE(verifies(slurp(files->ca_cert), slurp(files->server_cert), "127.0.0.1"));
  // The search accepts any PEM private-key label containing these words.
  EXPECT_NE(slurp(files->server_key).find("PRIVATE KEY"), std::string::npos);
  std::filesystem::remove_all(folder);
}

// What Windows needs to check revocation: the certificate names the list's http address, and
// the list, signed by the CA, revokes nothing, so a check that demands it passes.
TEST(DevTls, TheServerCertificateNamesTheCasEmptyRevocationList) {
  const std::string url = "http://127.0.0.1:8080/ca.crl";
  auto material = make_tls_material(kLoopbackNames, url);
  ASSERT_TRUE(material);
  auto ca = read_cert(material->ca_cert_pem);
  auto server = read_cert(material->server_cert_pem);
  // X509_get_ext_d2i hands back a newly allocated stack the caller owns, so the deleter frees each
  // point and then the stack.
  std::unique_ptr<STACK_OF(DIST_POINT), void (*)(STACK_OF(DIST_POINT)*)> points(
      static_cast<STACK_OF(DIST_POINT)*>(
          X509_get_ext_d2i(server.get(), NID_crl_distribution_points, nullptr, nullptr)),
      [](STACK_OF(DIST_POINT) * p) { sk_DIST_POINT_pop_free(p, DIST_POINT_free); });
  ASSERT_TRUE(points);
  ASSERT_EQ(sk_DIST_POINT_num(points.get()), 1);
  // The single point's name is read as its full list of general names, of which exactly one URI is
  // expected.
  const GENERAL_NAMES* names = sk_DIST_POINT_value(points.get(), 0)->distpoint->name.fullname;
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
  ASSERT_EQ(name->type, GEN_URI);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                ASN1_STRING_get0_data(name->d.uniformResourceIdentifier))),
            url);

  // d2i_X509_CRL moves the pointer it is given past what it parsed, so a local copy is passed
  // instead of the string's own data pointer.
  const auto* der = reinterpret_cast<const unsigned char*>(material->crl_der.data());
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
      d2i_X509_CRL(nullptr, &der, static_cast<long>(material->crl_der.size())), X509_CRL_free);
  ASSERT_TRUE(crl);
  // A list that revokes nothing has no revoked entries, and OpenSSL then returns null here.
  EXPECT_EQ(X509_CRL_get_REVOKED(crl.get()), nullptr);
  // A check that demands the list: passes with it, fails without it.
  for (const bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "with the list" : "without the list");
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    X509_STORE_add_cert(store.get(), ca.get());
    if (with_list) X509_STORE_add_crl(store.get(), crl.get());
    // With CRL_CHECK set the leaf needs a list from its issuer; without one, verification fails
    // even though the chain is good.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), server.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx.get()) == 1, with_list);
  }
  // Without an address the certificate names none.
  auto plain = make_tls_material();
  ASSERT_TRUE(plain);
  // X509_get_ext_by_NID answers -1 when no extension with that NID exists.
  EXPECT_EQ(
      X509_get_ext_by_NID(read_cert(plain->server_cert_pem).get(), NID_crl_distribution_points, -1),
      -1);
}

}  // namespace
}  // namespace quillax::devtls
