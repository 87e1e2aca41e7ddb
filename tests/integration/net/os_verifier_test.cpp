// Where the OS decides trust itself (macOS), each server's chain goes to its verifier during the
// handshake and its verdict is the request's. A stand-in verifier shows here what the launcher hands
// it and how its verdict ends a request, which no Mac can show us.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "support/https_server.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;

constexpr std::chrono::milliseconds kVerdictWithin = 10s;

// Records what it is asked and answers with a set verdict.
class StandInVerifier {
 public:
  explicit StandInVerifier(TlsChainVerdict verdict) : verdict_(verdict) {}

  [[nodiscard]] std::shared_ptr<const TlsChainVerifier> verifier() {
    return std::make_shared<const TlsChainVerifier>([this](const TlsPeerChain& peer) {
      const std::lock_guard lock(mutex_);
      asked_.push_back(peer);
      return verdict_;
    });
  }
  [[nodiscard]] std::vector<TlsPeerChain> asked() {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  const TlsChainVerdict verdict_;
  std::mutex mutex_;
  std::vector<TlsPeerChain> asked_;
};

std::string der_of_pem(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  X509* certificate = in != nullptr ? PEM_read_X509(in, nullptr, nullptr, nullptr) : nullptr;
  if (in != nullptr) std::fclose(in);
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  std::string der(reinterpret_cast<const char*>(bytes), length > 0 ? static_cast<std::size_t>(length) : 0);
  OPENSSL_free(bytes);
  X509_free(certificate);
  return der;
}

void serve_ok(LocalHttpsServer& server) {
  server.routes().Get("/",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
}

std::string at_localhost(const LocalHttpsServer& server) {
  return "https://localhost:" + std::to_string(server.port());
}

TEST(OsVerifier, ItsTrustStandsForTheCaFilesAndTheExtraCasAreItsAnchors) {
  LocalHttpsServer server;
  serve_ok(server);
  server.start();
  StandInVerifier trusting(TlsChainVerdict::kTrusted);
  const HttpClient client(
      HttpOptions{.extra_ca_file = server.ca_file(), .tls_verifier_for_tests = trusting.verifier()});

  EXPECT_EQ(client.get_status(server.url() + "/", kVerdictWithin), 200);

  const std::vector<TlsPeerChain> asked = trusting.asked();
  ASSERT_EQ(asked.size(), 1U);
  ASSERT_FALSE(asked[0].certificates.empty());
  EXPECT_NE(asked[0].certificates[0], der_of_pem(server.ca_file()));  // the server's own comes first
  EXPECT_EQ(asked[0].extra_anchors, std::vector<std::string>{der_of_pem(server.ca_file())});
}

TEST(OsVerifier, TrustsWhatOpenSslAloneWouldNot) {
  LocalHttpsServer server;
  serve_ok(server);
  server.start();
  StandInVerifier trusting(TlsChainVerdict::kTrusted);
  const HttpClient client(HttpOptions{.tls_verifier_for_tests = trusting.verifier()});  // no CA of the server's

  EXPECT_EQ(client.get_status(server.url() + "/", kVerdictWithin), 200);
  EXPECT_TRUE(trusting.asked().at(0).extra_anchors.empty());
}

struct Refusal {
  TlsChainVerdict verdict;
  int reported_as;  // OpenSSL's code, whose text the failure carries
};

TEST(OsVerifier, ItsRefusalEndsTheHandshakeAsATlsFailureWithItsReason) {
  const Refusal refusals[] = {
      {TlsChainVerdict::kUntrusted, X509_V_ERR_CERT_UNTRUSTED},
      {TlsChainVerdict::kExpired, X509_V_ERR_CERT_HAS_EXPIRED},
      {TlsChainVerdict::kNotYetValid, X509_V_ERR_CERT_NOT_YET_VALID},
      {TlsChainVerdict::kNameMismatch, X509_V_ERR_HOSTNAME_MISMATCH},
      {TlsChainVerdict::kRevoked, X509_V_ERR_CERT_REVOKED},
  };
  LocalHttpsServer server;
  std::atomic<bool> answered = false;
  server.routes().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    answered = true;
    res.set_content("ok", "text/plain");
  });
  server.start();
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(X509_verify_cert_error_string(refusal.reported_as));
    StandInVerifier refusing(refusal.verdict);
    // The CA file would have OpenSSL trust the server: the verifier's word is the one that counts.
    const HttpClient client(
        HttpOptions{.extra_ca_file = server.ca_file(), .tls_verifier_for_tests = refusing.verifier()});
    try {
      client.get_status(server.url() + "/", kVerdictWithin);
      ADD_FAILURE() << "the request went through";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpFailure::kTls);
      EXPECT_NE(std::string(e.what()).find(X509_verify_cert_error_string(refusal.reported_as)), std::string::npos)
          << e.what();
    }
  }
  EXPECT_FALSE(answered);
}

TEST(OsVerifier, IsToldTheNameEachServerWasAskedForRedirectsIncluded) {
  LocalHttpsServer by_address;
  serve_ok(by_address);
  by_address.start();
  LocalHttpsServer by_name;
  by_name.routes().Get(
      "/", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(by_address.url() + "/", 302); });
  by_name.start();
  StandInVerifier trusting(TlsChainVerdict::kTrusted);
  const HttpClient client(HttpOptions{.tls_verifier_for_tests = trusting.verifier()});

  // Named, then by its address, which TLS sends no name for.
  EXPECT_EQ(client.get_status(at_localhost(by_name) + "/", kVerdictWithin), 200);

  const std::vector<TlsPeerChain> asked = trusting.asked();
  ASSERT_EQ(asked.size(), 2U);
  EXPECT_EQ(asked[0].host, "localhost");
  EXPECT_EQ(asked[1].host, "127.0.0.1");
}

}  // namespace
}  // namespace ketrona
