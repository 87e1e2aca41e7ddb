#pragma once
// A local panel service that misbehaves in one chosen way on every path it serves.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "support/https_server.h"

namespace ketrona::testing {

enum class Hostility {
  kSilent,                // takes the request, never answers (until the test ends)
  kSlow,                  // answers at one byte per second
  kTrickling,             // answers 200 at once, then a body that never ends, a byte every 100 ms
  kGigabyteAnswer,        // answers 200 with 1 GiB of JSON text
  kUntrustedCertificate,  // its certificate does not chain to the trusted CA
  kExpiredCertificate,    // its certificate has expired
  kRedirectLoop,          // every path redirects to itself
};

inline const char* name_of(Hostility h) {
  switch (h) {
    case Hostility::kSilent: return "silent";
    case Hostility::kSlow: return "slow";
    case Hostility::kTrickling: return "trickling";
    case Hostility::kGigabyteAnswer: return "gigabyte_answer";
    case Hostility::kUntrustedCertificate: return "untrusted_certificate";
    case Hostility::kExpiredCertificate: return "expired_certificate";
    case Hostility::kRedirectLoop: return "redirect_loop";
  }
  return "?";
}

class HostileService {
 public:
  // What the slow service offers: an update whose image it sends one byte per second.
  static constexpr const char* kSlowImage = "KRN";
  static constexpr std::size_t kGigabyte = std::size_t{1} << 30;
  // Where they answer with a body at all, the hostile services but the slow one say maintenance is
  // on: a gate that passed has failed to read the answer.
  static constexpr const char* kMaintenanceOn = R"({"active": true})";

  explicit HostileService(Hostility hostility) : server_(certificate_for(hostility)) {
    auto& routes = server_.routes();
    switch (hostility) {
      case Hostility::kSilent:
        routes.Get(".*", [this](const httplib::Request&, httplib::Response&) { hold(); });
        routes.Post(".*", [this](const httplib::Request&, httplib::Response&) { hold(); });
        break;
      case Hostility::kSlow:
        routes.Get("/api/downloads", [](const httplib::Request&, httplib::Response& res) {
          res.set_content(R"({"version": "3", "mac": "/image.dmg"})", "application/json");
        });
        routes.Get("/image.dmg", [](const httplib::Request&, httplib::Response& res) { trickle(res, kSlowImage); });
        routes.Get(".*", [](const httplib::Request&, httplib::Response& res) { trickle(res, "{}"); });
        routes.Post(".*", [](const httplib::Request&, httplib::Response& res) { trickle(res, "{}"); });
        break;
      case Hostility::kTrickling:
        routes.Get(".*", [](const httplib::Request&, httplib::Response& res) { trickle_without_end(res); });
        routes.Post(".*", [](const httplib::Request&, httplib::Response& res) { trickle_without_end(res); });
        break;
      case Hostility::kGigabyteAnswer:
        routes.Get(".*", [this](const httplib::Request&, httplib::Response& res) { gigabyte(res); });
        routes.Post(".*", [this](const httplib::Request&, httplib::Response& res) { gigabyte(res); });
        break;
      case Hostility::kRedirectLoop:
        routes.Get(".*", [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path, 302); });
        routes.Post(".*", [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path, 302); });
        break;
      case Hostility::kUntrustedCertificate:
      case Hostility::kExpiredCertificate:
        routes.Get(".*", [](const httplib::Request&, httplib::Response& res) {
          res.set_content(kMaintenanceOn, "application/json");
        });
        break;
    }
    server_.start();
  }

  ~HostileService() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
  }
  HostileService(const HostileService&) = delete;
  HostileService& operator=(const HostileService&) = delete;

  [[nodiscard]] std::string url() const { return server_.url(); }
  [[nodiscard]] std::string ca_file() const { return server_.ca_file(); }
  // Bytes of all gigabyte answers that the server managed to send.
  [[nodiscard]] std::size_t bytes_sent() const { return bytes_sent_; }

 private:
  static LocalHttpsServer::Certificate certificate_for(Hostility h) {
    if (h == Hostility::kUntrustedCertificate) return LocalHttpsServer::Certificate::kUntrusted;
    if (h == Hostility::kExpiredCertificate) return LocalHttpsServer::Certificate::kExpired;
    return LocalHttpsServer::Certificate::kTrusted;
  }

  // Keeps the request unanswered until the service is destroyed (bounded, so a stuck test still ends).
  void hold() {
    std::unique_lock lock(mutex_);
    released_changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
  }

  // The head at once, then the body one byte per second.
  static void trickle(httplib::Response& res, const std::string& body) {
    res.set_content_provider(body.size(), "application/json",
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::seconds(1));
                               return sink.write(body.data() + offset, 1);
                             });
  }

  // A JSON text that begins like a whole answer, then pads a string one byte every 100 ms until the
  // client goes away (or, should none ever leave, for ten minutes). Its length is announced: a
  // chunked answer would be compressed, and the compressor would hold the bytes back.
  static void trickle_without_end(httplib::Response& res) {
    static const std::string head = R"({"active": true, "notifications": [], "padding": ")";
    res.set_content_provider(head.size() + 6000, "application/json",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(head.data(), head.size());
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               return sink.write("x", 1);
                             });
  }

  // A JSON text of 1 GiB, made piece by piece as it is sent; stops when the client goes away.
  void gigabyte(httplib::Response& res) {
    res.set_content_provider(kGigabyte, "application/json",
                             [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               static const std::string head = R"({"active": true, "notifications": [], "padding": ")";
                               static const std::string filler(std::size_t{64} * 1024, 'x');
                               const std::string& source = offset == 0 ? head : filler;
                               const std::size_t n = std::min({length, source.size(), kGigabyte - offset});
                               if (!sink.write(source.data(), n)) return false;
                               bytes_sent_ += n;
                               return true;
                             });
  }

  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::atomic<std::size_t> bytes_sent_{0};
  LocalHttpsServer server_;  // last: stopped first, while the members its handlers use still exist
};

}  // namespace ketrona::testing
