#include "devcert/x509_issue.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <stdexcept>

namespace ketrona::devcert {
namespace {

// The CA can vouch for the loopback names alone. Its key lies in a developer's build tree; even where
// a browser or the system trusts the CA, it can never vouch for a real site.
constexpr const char* kLoopbackNamesOnly =
    "critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,"
    "permitted;DNS:localhost";

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;

[[noreturn]] void fail(const std::string& what) {
  std::string message = "devcert: " + what;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message += ": ";
    message += reason;
  }
  ERR_clear_error();
  throw std::runtime_error(message);
}

KeyPtr new_p256_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make a P-256 key");
  return key;
}

void set_random_serial(X509& cert) {
  // 127 random bits: positive, and never repeated by a CA that is remade now and then.
  const BignumPtr serial(BN_new());
  if (!serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(&cert)))
    fail("cannot make a serial number");
}

void set_subject(X509& cert, const std::string& common_name) {
  X509_NAME* name = X509_get_subject_name(&cert);
  for (const auto& [field, value] :
       {std::pair<const char*, std::string>{"O", "Ketrona development"}, {"CN", common_name}}) {
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                    -1, -1, 0))
      fail("cannot set the subject");
  }
}

// A signed-to-be v3 certificate for key: serial, validity and subject; issuer and extensions follow.
CertPtr new_certificate(EVP_PKEY& key, const std::string& common_name, DaysValid days) {
  CertPtr cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), X509_VERSION_3)) fail("cannot make a certificate");
  set_random_serial(*cert);
  if (!X509_time_adj_ex(X509_getm_notBefore(cert.get()), days.from, 0, nullptr) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), days.to, 0, nullptr))
    fail("cannot set the validity");
  set_subject(*cert, common_name);
  if (!X509_set_pubkey(cert.get(), &key)) fail("cannot set the public key");
  return cert;
}

void add_extensions(X509& cert, X509& issuer, std::initializer_list<std::pair<int, const char*>> extensions) {
  X509V3_CTX ctx{};
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, &issuer, &cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!extension || !X509_add_ext(&cert, extension.get(), -1))
      fail(std::string("cannot add the extension ") + OBJ_nid2sn(nid));
  }
}

void sign(X509& cert, const Identity& issuer) {
  if (!X509_set_issuer_name(&cert, X509_get_subject_name(issuer.cert.get())) ||
      X509_sign(&cert, issuer.key.get(), EVP_sha256()) <= 0)
    fail("cannot sign the certificate");
}

bool valid_for(const X509& cert, int days_ahead) {
  std::time_t now = std::time(nullptr);
  std::time_t later = now + std::time_t{days_ahead} * 24 * 60 * 60;
  return X509_cmp_time(X509_get0_notBefore(&cert), &now) < 0 && X509_cmp_time(X509_get0_notAfter(&cert), &later) > 0;
}

// Whether cert carries exactly the name constraints a CA of ours is made with; a CA made before it
// had them is made again.
bool limited_to_loopback(const X509& cert) {
  X509V3_CTX ctx{};
  X509V3_set_ctx_nodb(&ctx);
  const ExtensionPtr wanted(X509V3_EXT_conf_nid(nullptr, &ctx, NID_name_constraints, kLoopbackNamesOnly));
  const int at = X509_get_ext_by_NID(&cert, NID_name_constraints, -1);
  X509_EXTENSION* present = at < 0 ? nullptr : X509_get_ext(&cert, at);
  const bool limited =
      wanted && present && X509_EXTENSION_get_critical(present) == 1 &&
      ASN1_OCTET_STRING_cmp(X509_EXTENSION_get_data(present), X509_EXTENSION_get_data(wanted.get())) == 0;
  ERR_clear_error();
  return limited;
}

bool matching_pair(const Identity& identity) {
  const bool match =
      identity.key && identity.cert && X509_check_private_key(identity.cert.get(), identity.key.get()) == 1;
  ERR_clear_error();
  return match;
}

template <typename Pem>
std::string write_pem(Pem&& write) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) fail("cannot write PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

template <typename Pem>
auto read_pem(const std::filesystem::path& file, Pem&& read) {
  const BioPtr bio(BIO_new_file(file.c_str(), "r"));
  auto object = bio ? read(bio.get()) : nullptr;
  ERR_clear_error();
  return object;
}

}  // namespace

Identity issue_ca(const std::string& common_name, DaysValid days) {
  Identity ca{new_p256_key(), nullptr};
  ca.cert = new_certificate(*ca.key, common_name, days);
  add_extensions(*ca.cert, *ca.cert,
                 {{NID_basic_constraints, "critical,CA:TRUE"},
                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                  {NID_name_constraints, kLoopbackNamesOnly},
                  {NID_subject_key_identifier, "hash"}});
  sign(*ca.cert, ca);
  return ca;
}

Identity issue_server(const Identity& ca, DaysValid days, const std::string& subject_alt_name) {
  Identity server{new_p256_key(), nullptr};
  server.cert = new_certificate(*server.key, "localhost", days);
  add_extensions(*server.cert, *ca.cert,
                 {{NID_basic_constraints, "critical,CA:FALSE"},
                  {NID_key_usage, "critical,digitalSignature"},
                  {NID_ext_key_usage, "serverAuth"},
                  {NID_subject_alt_name, subject_alt_name.c_str()},
                  {NID_subject_key_identifier, "hash"},
                  {NID_authority_key_identifier, "keyid:always"}});
  sign(*server.cert, ca);
  return server;
}

Identity issue_loopback_server(const Identity& ca, DaysValid days) {
  return issue_server(ca, days, "DNS:localhost,IP:127.0.0.1,IP:::1");
}

bool usable_ca(const Identity& ca, int days_ahead) {
  return matching_pair(ca) && X509_check_ca(ca.cert.get()) == 1 && limited_to_loopback(*ca.cert) &&
         valid_for(*ca.cert, days_ahead);
}

bool usable_loopback_server(const Identity& server, const Identity& ca, int days_ahead) {
  if (!matching_pair(server) || !matching_pair(ca)) return false;
  X509* cert = server.cert.get();
  const bool usable = X509_check_issued(ca.cert.get(), cert) == X509_V_OK && X509_verify(cert, ca.key.get()) == 1 &&
                      X509_check_ip_asc(cert, "127.0.0.1", 0) == 1 && X509_check_ip_asc(cert, "::1", 0) == 1 &&
                      X509_check_host(cert, "localhost", 0, 0, nullptr) == 1 && valid_for(*cert, days_ahead);
  ERR_clear_error();
  return usable;
}

std::string to_pem(const X509& cert) {
  return write_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, &cert); });
}

std::string to_pem(const EVP_PKEY& key) {
  return write_pem(
      [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, &key, nullptr, nullptr, 0, nullptr, nullptr); });
}

CertPtr read_cert(const std::filesystem::path& file) {
  return CertPtr(read_pem(file, [](BIO* bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); }));
}

KeyPtr read_key(const std::filesystem::path& file) {
  return KeyPtr(read_pem(file, [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); }));
}

}  // namespace ketrona::devcert
