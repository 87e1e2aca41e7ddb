#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/network/os_tls_verifier.h"

namespace ketrona {

// Why a request got no answer. Each class is a distinct message to the user.
enum class HttpFailure {
  kTls,          // handshake or certificate verification
  kConnection,   // name resolution, refusal, reset, proxy, or a time-out while connecting
  kReadTimeout,  // connected, then no data for the whole time-out, or no whole answer by the deadline
  kOther,        // anything else: a cut body, a bad URL, a refused scheme or redirect, a body over the cap
};

// Why a server's certificate was refused, when a TLS failure came from that.
enum class CertificateProblem {
  kNone,           // the failure was not the certificate's
  kUnknownIssuer,  // no CA that is trusted here vouches for it
  kExpired,
  kNotYetValid,
  kWrongName,  // issued for another name than the server's
  kOther,      // refused for another reason: revoked, a bad signature, a chain too long
};

class ProxyResolver;

// what() may be logged: it never holds a URL, a host name or credentials (libcurl's fixed text for
// its code, with OpenSSL's for a certificate check that failed, or the launcher's own).
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpFailure kind, const std::string& what,
            CertificateProblem certificate_problem = CertificateProblem::kNone)
      : std::runtime_error(what), kind_(kind), certificate_problem_(certificate_problem) {}
  [[nodiscard]] HttpFailure kind() const { return kind_; }
  // Set for a TLS failure that the server's certificate caused.
  [[nodiscard]] CertificateProblem certificate_problem() const { return certificate_problem_; }

 private:
  HttpFailure kind_;
  CertificateProblem certificate_problem_;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // read only for status 200; empty otherwise
  // The answer's Date header, when it had one that reads as a date: the service's clock.
  std::optional<std::chrono::system_clock::time_point> server_date = std::nullopt;
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Where the body of a 200 answer goes, piece by piece (each at most 65536 bytes, content coding
// already undone). begin() is called once the final answer's status is known to be 200, also when its
// body is empty, and before any write(). Either may throw, which aborts the transfer.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void begin() {}
  virtual void write(std::string_view piece) = 0;
};

struct HttpOptions {
  std::string extra_ca_file = {};                // PEM bundle trusted beside the system's CAs; empty for none
  std::size_t max_body_bytes = 8 * 1024 * 1024;  // cap on answers read into memory
  // Bounds the whole of each answer read into memory (connecting and redirects included), beside the
  // time-out of each wait, so that a service sending a byte now and then cannot hold the launcher.
  // An 8 MiB answer still fits at about 1.2 Mbit/s; downloads keep the per-wait time-out alone.
  std::chrono::milliseconds answer_deadline = std::chrono::seconds(60);
  int max_redirects = 10;
  // Where each request learns its proxy beyond the environment: the desktop's settings and PAC files.
  // None leaves it to libcurl's reading of the environment alone.
  std::shared_ptr<ProxyResolver> proxies = nullptr;
  // Tests only: judges each server's certificates in place of the OS's verifier (Linux has none), so
  // that what the launcher hands macOS's verifier, and how its verdict ends a request, can be shown
  // where no Mac is.
  std::shared_ptr<const TlsChainVerifier> tls_verifier_for_tests = nullptr;
  // Tests only: lets requests and their redirects speak plain http, so that raw TCP servers can commit
  // faults that TLS would hide. The launcher never sets it: it speaks https alone.
  bool plain_http_for_tests = false;
};

// HTTPS client over libcurl. https only, redirects included; TLS 1.2 at least; certificates always
// verified (by the OS's verifier where it has one, else against the system's CA files; the extra CAs
// beside the system's); redirects followed; content codings undone; through the proxy that the options' resolver
// names, or else the environment's. One time-out bounds connecting and each wait for data, and
// answers read into memory also end at the answer deadline.
// Every call throws HttpError when no status could be obtained; any status is returned as is, and
// only a 200 answer's body is read. Safe to use from several threads at once.
// The requests are virtual only so that tests can record what each operation asks for.
class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  virtual HttpResponse get(const std::string& url, const QueryParams& query, std::chrono::milliseconds timeout) const;
  virtual HttpResponse post_json(const std::string& url, const std::string& json_body,
                                 std::chrono::milliseconds timeout) const;
  // The final answer's status alone, returned as soon as its head is in: no body is read, so a
  // huge or stalled body cannot turn a status the caller was given into a failure.
  virtual long get_status(const std::string& url, std::chrono::milliseconds timeout) const;
  virtual long post_json_status(const std::string& url, const std::string& json_body,
                                std::chrono::milliseconds timeout) const;
  // Streams a 200 answer into sink; any other status returns without calling it. Returns the status.
  // What the sink throws ends the transfer and reaches the caller unchanged. An installer image may
  // take long as a whole: only the time-out of each wait bounds it.
  virtual long download(const std::string& url, std::chrono::milliseconds timeout, BodySink& sink) const;

 private:
  HttpOptions options_;
};

// Prepares libcurl and OpenSSL for the whole process; call it at start-up before any other thread
// runs (later calls do nothing). OpenSSL is set up without its clean-up at exit, so that a normal
// exit cannot free what a background request is still using.
void prepare_http_library();

// Why libcurl cannot carry the launcher's requests, or "" when it can: it must do its TLS with the
// OpenSSL the launcher was linked with, since the launcher hands its trust to that OpenSSL's objects
// and another copy's would mistake them. `curl_tls` is what libcurl names as its TLS library
// (curl_version_info; a libcurl built with several names the others in parentheses), `openssl` the
// version of the linked OpenSSL; without arguments, this process's own.
std::string tls_library_mismatch(std::string_view curl_tls, std::string_view openssl);
std::string tls_library_mismatch();

// "a=1&b=x+y": form-URL-encoded, in the given order. A-Z, a-z, 0-9 and "-._~" stay as they are,
// a space becomes "+", every other byte (UTF-8 included) "%XX".
std::string encode_query(const QueryParams& query);

}  // namespace ketrona
