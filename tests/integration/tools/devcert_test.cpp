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

// What a TLS client checks: a chain to ca.pem, fit for a server, valid now, naming the address.
bool verifies_for(const CertificateFiles& files, const char* ip) {
  const CertPtr ca = read_cert(files.ca);
  const CertPtr server = read_cert(files.server);
  const std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>> store(X509_STORE_new());
  const std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>> check(X509_STORE_CTX_new());
  if (!ca || !server || !X509_STORE_add_cert(store.get(), ca.get()) ||
      !X509_STORE_CTX_init(check.get(), store.get(), server.get(), nullptr))
    return false;
  X509_STORE_CTX_set_purpose(check.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM_set1_ip_asc(X509_STORE_CTX_get0_param(check.get()), ip);
  return X509_verify_cert(check.get()) == 1;
}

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
