#include "devcert/devcert.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "devcert/x509_issue.h"
#include "support/test_launcher.h"

namespace ketrona::devcert {
namespace {

namespace fs = std::filesystem;
using ketrona::testing::TempDir;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a TLS client checks: a chain to the CA, fit for a server, valid now, naming the address when
// one is given.
bool verifies(X509* ca, X509* server, const char* ip = nullptr) {
  const std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>> store(X509_STORE_new());
  const std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>> check(X509_STORE_CTX_new());
  if (!ca || !server || !X509_STORE_add_cert(store.get(), ca) ||
      !X509_STORE_CTX_init(check.get(), store.get(), server, nullptr))
    return false;
  X509_STORE_CTX_set_purpose(check.get(), X509_PURPOSE_SSL_SERVER);
  if (ip) X509_VERIFY_PARAM_set1_ip_asc(X509_STORE_CTX_get0_param(check.get()), ip);
  return X509_verify_cert(check.get()) == 1;
}

bool verifies_for(const CertificateFiles& files, const char* ip) {
  return verifies(read_cert(files.ca).get(), read_cert(files.server).get(), ip);
}

Identity ca_in(const fs::path& dir) { return {read_key(dir / "ca-key.pem"), read_cert(dir / "ca.pem")}; }

mode_t permissions(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(Devcert, MakesAServerCertificateForLoopbackThatTheCaVerifies) {
  const TempDir dir;
  const CertificateFiles files = ensure(dir.path() / "state");

  EXPECT_TRUE(verifies_for(files, "127.0.0.1"));
  EXPECT_TRUE(verifies_for(files, "::1"));
  EXPECT_FALSE(verifies_for(files, "127.0.0.2"));
  EXPECT_EQ(permissions(files.server_key), 0600U);
  EXPECT_EQ(permissions(dir.path() / "state" / "ca-key.pem"), 0600U);
}

// The CA a developer's machine trusts cannot vouch for any other name, whoever gets its key.
TEST(Devcert, TheCaVouchesForTheLoopbackNamesAlone) {
  const TempDir dir;
  ensure(dir.path());
  const Identity ca = ca_in(dir.path());
  const int at = X509_get_ext_by_NID(ca.cert.get(), NID_name_constraints, -1);
  ASSERT_GE(at, 0);
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(ca.cert.get(), at)), 1);

  const struct {
    const char* names;
    bool verifies;
  } cases[] = {
      {"DNS:localhost,IP:127.0.0.1,IP:::1", true},
      {"DNS:panel.example.com", false},
      {"IP:10.0.0.1", false},
      {"IP:127.0.0.2", false},
      {"IP:::2", false},
      {"DNS:localhost,DNS:panel.example.com", false},
  };
  for (const auto& c : cases) {
    const Identity server = issue_server(ca, {-1, 30}, c.names);
    EXPECT_EQ(verifies(ca.cert.get(), server.cert.get()), c.verifies) << c.names;
  }
}

TEST(Devcert, RemakesACaMadeWithoutTheNameConstraints) {
  const TempDir dir;
  const CertificateFiles files = ensure(dir.path());
  // The CA as an earlier devcert made it: the same, without its name constraints.
  const Identity ca = ca_in(dir.path());
  X509_EXTENSION_free(X509_delete_ext(ca.cert.get(), X509_get_ext_by_NID(ca.cert.get(), NID_name_constraints, -1)));
  ASSERT_GT(X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()), 0);
  std::ofstream(files.ca) << to_pem(*ca.cert);
  const std::string unconstrained = contents(files.ca);

  ensure(dir.path());

  EXPECT_NE(contents(files.ca), unconstrained);
  EXPECT_GE(X509_get_ext_by_NID(read_cert(files.ca).get(), NID_name_constraints, -1), 0);
  EXPECT_TRUE(verifies_for(files, "127.0.0.1"));
}

TEST(Devcert, FlawedCertificatesFailVerification) {
  for (const Flaw flaw : {Flaw::kExpired, Flaw::kUntrusted}) {
    const TempDir dir;
    EXPECT_FALSE(verifies_for(make_flawed(dir.path(), flaw), "127.0.0.1"));
  }
}

TEST(Devcert, KeepsFilesThatAreStillGood) {
  const TempDir dir;
  const CertificateFiles first = ensure(dir.path());
  const std::string ca = contents(first.ca), server = contents(first.server);

  const CertificateFiles second = ensure(dir.path());

  EXPECT_EQ(contents(second.ca), ca);
  EXPECT_EQ(contents(second.server), server);
}

TEST(Devcert, ReissuesAServerCertificateThatNoLongerFitsAndKeepsTheCa) {
  const TempDir dir, elsewhere;
  const CertificateFiles files = ensure(dir.path());
  const std::string ca = contents(files.ca);
  const CertificateFiles expired = make_flawed(elsewhere.path(), Flaw::kExpired);
  fs::copy_file(expired.server, files.server, fs::copy_options::overwrite_existing);
  fs::copy_file(expired.server_key, files.server_key, fs::copy_options::overwrite_existing);

  ensure(dir.path());

  EXPECT_EQ(contents(files.ca), ca);
  EXPECT_TRUE(verifies_for(files, "127.0.0.1"));
}

TEST(Devcert, RemakesEverythingWhenTheCaCannotBeUsed) {
  const TempDir dir;
  const CertificateFiles files = ensure(dir.path());
  const std::string ca = contents(files.ca);
  std::ofstream(files.ca) << "not a certificate";

  ensure(dir.path());

  EXPECT_NE(contents(files.ca), ca);
  EXPECT_TRUE(verifies_for(files, "127.0.0.1"));
}

}  // namespace
}  // namespace ketrona::devcert
