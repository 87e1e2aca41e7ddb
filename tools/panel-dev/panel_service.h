#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "request_log.h"

namespace ketrona::panel_dev {

struct Request {
  std::string method;
  std::string path;  // without the query
  std::multimap<std::string, std::string> query;
  std::string body;
  bool from_loopback = false;
  std::string authorization;  // the Authorization header as sent, or ""
};

struct Reply {
  int status = 404;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};

struct ServiceSettings {
  std::string hmac_key;     // the key the launcher signs its login tokens with
  std::string admin_token;  // "Authorization: Bearer <it>" opens /admin/
  std::chrono::seconds token_ttl{120};
};

// The panel service as the launcher sees it, plus an admin interface for scripts and tests.
// Transport-free: the HTTPS front turns requests into calls of handle(). Safe to call from any thread.
class PanelService {
 public:
  PanelService(ServiceSettings settings, RequestLog& log);

  // Answers one request and records it in the log.
  Reply handle(const Request& request);

 private:
  struct Outcome {
    Reply reply;
    nlohmann::ordered_json fields;  // what the log tells about the request
  };
  struct TokenRecord {
    std::chrono::steady_clock::time_point expires;
    std::string machine_id;
    std::string app_version;
    bool used = false;
  };
  struct Notification {
    std::int64_t id;
    std::string hwid;  // "" for every device
    std::string title;
    std::string body;
  };
  struct UpdateOffer {
    std::string version;
    std::string file_name;
    std::string bytes;
    nlohmann::ordered_json signatures;  // "mac_signature" and "linux_signature" as given, if any
  };

  Outcome route(const Request& request);
  Outcome register_token(const Request& request);
  Outcome login(const Request& request);
  Outcome poll(const Request& request);
  Outcome maintenance_status() const;
  Outcome downloads() const;
  Outcome download(const std::string& file_name) const;

  Outcome admin(const Request& request);
  Outcome admin_notify(const Request& request);
  Outcome admin_maintenance(const Request& request);
  Outcome admin_update(const Request& request);

  void forget_stale_tokens(std::chrono::steady_clock::time_point now);

  ServiceSettings settings_;
  RequestLog& log_;
  std::mutex mutex_;
  std::map<std::string, TokenRecord> tokens_;
  std::vector<Notification> notifications_;
  std::int64_t next_notification_id_ = 1;
  nlohmann::json maintenance_active_ = false;
  nlohmann::json maintenance_privileged_ = false;
  std::optional<UpdateOffer> offer_;
};

}  // namespace ketrona::panel_dev
