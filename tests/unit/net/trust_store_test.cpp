#include "net/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "devcert/devcert.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<SSL_CTX, SslCtxFree>;

Ctx client_ctx() { return Ctx(SSL_CTX_new(TLS_client_method())); }

// Whether the store that ctx verifies against holds the certificate in the PEM file.
bool trusts(SSL_CTX* ctx, const fs::path& pem) {
  std::FILE* in = std::fopen(pem.c_str(), "r");
  if (in == nullptr) return false;
  X509* wanted = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  bool found = false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    const X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    found = found || (cert != nullptr && wanted != nullptr && X509_cmp(cert, wanted) == 0);
  }
  X509_free(wanted);
  return found;
}

class TrustStoreFiles : public ::testing::Test {
 protected:
  // Two CAs of their own, standing in for the system's and for the extra one.
  fs::path ca_in(const char* name) { return devcert::ensure(dir.path() / name).ca; }

  testing::TempDir dir;
  const fs::path system_ca = ca_in("system");
  const fs::path extra = dir.path() / "extra.pem";
  const TrustStore::Clock::time_point start = TrustStore::Clock::now();
};

TEST_F(TrustStoreFiles, ReadsBothOnceAndAgainWhenADayOld) {
  fs::copy_file(ca_in("first"), extra);
  TrustStore store({.bundle = system_ca.string(), .directory = ""}, extra.string());
  const Ctx first = client_ctx();
  store.install(first.get(), start);
  EXPECT_TRUE(trusts(first.get(), system_ca));
  EXPECT_TRUE(trusts(first.get(), extra));

  fs::copy_file(ca_in("second"), extra, fs::copy_options::overwrite_existing);
  const Ctx within_the_day = client_ctx();
  store.install(within_the_day.get(), start + TrustStore::kMaxAge - 1s);
  EXPECT_EQ(SSL_CTX_get_cert_store(within_the_day.get()), SSL_CTX_get_cert_store(first.get()));
  EXPECT_FALSE(trusts(within_the_day.get(), extra));

  const Ctx next_day = client_ctx();
  store.install(next_day.get(), start + TrustStore::kMaxAge);
  EXPECT_TRUE(trusts(next_day.get(), system_ca));
  EXPECT_TRUE(trusts(next_day.get(), extra));
  // A context made before keeps the store it was given.
  EXPECT_FALSE(trusts(first.get(), extra));
}

TEST_F(TrustStoreFiles, AFileThatCannotBeReadAddsNothingAndLeavesNoError) {
  TrustStore store({.bundle = system_ca.string(), .directory = (dir.path() / "no-such-dir").string()},
                   (dir.path() / "missing.pem").string());
  const Ctx ctx = client_ctx();
  ERR_clear_error();
  store.install(ctx.get(), start);
  EXPECT_TRUE(trusts(ctx.get(), system_ca));
  EXPECT_EQ(ERR_peek_error(), 0UL);
}

}  // namespace
}  // namespace ketrona
