#include "net/trust_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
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

X509* read_pem(const fs::path& pem) {
  std::FILE* in = std::fopen(pem.c_str(), "r");
  if (in == nullptr) return nullptr;
  X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  return certificate;
}

// Whether the store that ctx verifies against holds the certificate in the PEM file.
bool trusts(SSL_CTX* ctx, const fs::path& pem) {
  X509* wanted = read_pem(pem);
  bool found = false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    const X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    found = found || (cert != nullptr && wanted != nullptr && X509_cmp(cert, wanted) == 0);
  }
  X509_free(wanted);
  return found;
}

// An OS without a verifier of its own, as Linux: OpenSSL decides with the CA files. The macOS build of
// these tests would ask the Security framework otherwise.
const TlsChainVerifier kOpenSslDecides;

class TrustStoreFiles : public ::testing::Test {
 protected:
  // CAs of their own, standing in for the system's and for the extra one.
  fs::path ca_in(const char* name) { return devcert::ensure(dir.path() / name).ca; }

  testing::TempDir dir;
  const fs::path system_ca = ca_in("system");
  const fs::path first = ca_in("first");
  const fs::path second = ca_in("second");
  const fs::path extra = dir.path() / "extra.pem";
  const TrustStore::Clock::time_point start = TrustStore::Clock::now();

  // A store of the system's CA and the extra file, read at start with `first` in the extra file.
  std::unique_ptr<TrustStore> store_read_with_first() {
    fs::copy_file(first, extra, fs::copy_options::overwrite_existing);
    auto store = std::make_unique<TrustStore>(CaLocations{.bundle = system_ca.string(), .directory = ""},
                                              extra.string(), kOpenSslDecides);
    const Ctx at_start = client_ctx();
    store->install(at_start.get(), "", start);
    EXPECT_TRUE(trusts(at_start.get(), first));
    return store;
  }
};

TEST_F(TrustStoreFiles, ReadsBothOnceAndAgainWhenADayOld) {
  fs::copy_file(first, extra);
  TrustStore store({.bundle = system_ca.string(), .directory = ""}, extra.string(), kOpenSslDecides);
  const Ctx at_start = client_ctx();
  store.install(at_start.get(), "", start);
  EXPECT_TRUE(trusts(at_start.get(), system_ca));
  EXPECT_TRUE(trusts(at_start.get(), extra));

  fs::copy_file(second, extra, fs::copy_options::overwrite_existing);
  const Ctx within_the_day = client_ctx();
  store.install(within_the_day.get(), "", start + TrustStore::kMaxAge - 1s);
  EXPECT_EQ(SSL_CTX_get_cert_store(within_the_day.get()), SSL_CTX_get_cert_store(at_start.get()));
  EXPECT_FALSE(trusts(within_the_day.get(), extra));

  const Ctx next_day = client_ctx();
  store.install(next_day.get(), "", start + TrustStore::kMaxAge);
  EXPECT_TRUE(trusts(next_day.get(), system_ca));
  EXPECT_TRUE(trusts(next_day.get(), extra));
  // A context made before keeps the store it was given.
  EXPECT_FALSE(trusts(at_start.get(), extra));
}

TEST_F(TrustStoreFiles, AFileRemovedByTheNextDayTakesItsCasWithIt) {
  const auto store = store_read_with_first();

  fs::remove(extra);
  const Ctx next_day = client_ctx();
  store->install(next_day.get(), "", start + TrustStore::kMaxAge);
  EXPECT_TRUE(trusts(next_day.get(), system_ca));
  EXPECT_FALSE(trusts(next_day.get(), first));
}

// Lets the process open no further descriptor while it lives.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  rlimit saved_{};
};

// Ways a reading of the extra CA file fails: each spoils the file, runs install meanwhile, and leaves
// the file to be written afresh.
struct FailedReading {
  const char* name;
  std::function<void(const fs::path& file, const std::function<void()>& install)> during;
};

const FailedReading kFailedReadings[] = {
    {"caught_half_written",
     [](const fs::path& file, const auto& install) {
       fs::resize_file(file, fs::file_size(file) / 2);
       install();
     }},
    {"emptied_to_be_rewritten",
     [](const fs::path& file, const auto& install) {
       fs::resize_file(file, 0);
       install();
     }},
    {"unreadable",
     [](const fs::path& file, const auto& install) {
       fs::remove(file);
       fs::create_directory(file);
       install();
       fs::remove(file);
     }},
    {"out_of_descriptors",
     [](const fs::path&, const auto& install) {
       const NoFreeDescriptors none;
       install();
     }},
};

TEST_F(TrustStoreFiles, AReadingThatFailsKeepsTheStoreBeforeAndIsTriedAgainWithTheNextConnection) {
  for (const FailedReading& failure : kFailedReadings) {
    SCOPED_TRACE(failure.name);
    const auto store = store_read_with_first();

    const Ctx next_day = client_ctx();
    failure.during(extra, [&] { store->install(next_day.get(), "", start + TrustStore::kMaxAge); });
    EXPECT_TRUE(trusts(next_day.get(), system_ca));
    EXPECT_TRUE(trusts(next_day.get(), first));

    fs::copy_file(second, extra, fs::copy_options::overwrite_existing);
    const Ctx next_connection = client_ctx();
    store->install(next_connection.get(), "", start + TrustStore::kMaxAge + 1s);
    EXPECT_TRUE(trusts(next_connection.get(), second));
    EXPECT_FALSE(trusts(next_connection.get(), first));
  }
}

TEST_F(TrustStoreFiles, AFileThatCannotBeReadAddsNothingAndLeavesNoError) {
  TrustStore store({.bundle = system_ca.string(), .directory = (dir.path() / "no-such-dir").string()},
                   (dir.path() / "missing.pem").string(), kOpenSslDecides);
  const Ctx ctx = client_ctx();
  ERR_clear_error();
  store.install(ctx.get(), "", start);
  EXPECT_TRUE(trusts(ctx.get(), system_ca));
  EXPECT_EQ(ERR_peek_error(), 0UL);
}

}  // namespace
}  // namespace ketrona
