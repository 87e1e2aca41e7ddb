// The admin side of the local panel service: loopback only, behind the admin token.
#include <openssl/crypto.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/device_id.h"
#include "net/json_answer.h"
#include "panel_service.h"

namespace ketrona::panel_dev {
namespace {

using ordered_json = nlohmann::ordered_json;

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<nlohmann::json> json_object(const std::string& body) {
  try {
    auto value = parse_json_answer(body);
    if (value.is_object()) return value;
  } catch (...) {
  }
  return std::nullopt;
}

// A member that must be text when present.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The name an offered file is served under: safe in a URL path as it stands.
std::string url_safe_name(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

}  // namespace

PanelService::Outcome PanelService::admin(const Request& request) {
  const auto refuse = [&](int status, const char* reason) {
    return Outcome{{status, "text/plain; charset=utf-8", std::string(reason) + "\n"},
                   {{"event", "admin-refused"}, {"reason", reason}}};
  };
  if (!request.from_loopback) return refuse(403, "admin is open to loopback clients only");
  if (!same_secret(request.authorization, "Bearer " + settings_.admin_token))
    return refuse(401, "admin token missing or wrong");

  if (request.method == "POST" && request.path == "/admin/notify") return admin_notify(request);
  if (request.method == "POST" && request.path == "/admin/maintenance") return admin_maintenance(request);
  if (request.method == "POST" && request.path == "/admin/update") return admin_update(request);
  if (request.method == "GET" && request.path == "/admin/events") {
    return {{200, "application/x-ndjson", log_.json_lines()}, {{"event", "admin-events"}}};
  }
  return refuse(404, "no such admin request");
}

PanelService::Outcome PanelService::admin_notify(const Request& request) {
  const auto body = json_object(request.body);
  const auto title = body ? text_member(*body, "title") : std::nullopt;
  if (!title)
    return {{400, "text/plain; charset=utf-8", "expected {\"hwid\"?, \"title\", \"body\"?} with texts\n"},
            {{"event", "admin-refused"}}};
  const std::string hwid = text_member(*body, "hwid").value_or("");
  const Notification notification{next_notification_id_++, hwid, *title, text_member(*body, "body").value_or("")};
  notifications_.push_back(notification);
  return {{200, "application/json", ordered_json{{"id", notification.id}}.dump()},
          {{"event", "notification-queued"},
           {"id", notification.id},
           {"device", hwid.empty() ? "every device" : masked_device_id(hwid)},
           {"title", notification.title}}};
}

PanelService::Outcome PanelService::admin_maintenance(const Request& request) {
  const auto body = json_object(request.body);
  if (!body)
    return {{400, "text/plain; charset=utf-8", "expected {\"active\", \"privileged\"?}\n"},
            {{"event", "admin-refused"}}};
  maintenance_active_ = body->value("active", nlohmann::json(false));
  maintenance_privileged_ = body->value("privileged", nlohmann::json(false));
  return {{200, "application/json", "{}"},
          {{"event", "maintenance-set"}, {"active", maintenance_active_}, {"privileged", maintenance_privileged_}}};
}

PanelService::Outcome PanelService::admin_update(const Request& request) {
  const auto body = json_object(request.body);
  const auto version = body ? text_member(*body, "version") : std::nullopt;
  const auto file = body ? text_member(*body, "file") : std::nullopt;
  const auto bad = [](const std::string& why) {
    return Outcome{{400, "text/plain; charset=utf-8", why + "\n"}, {{"event", "admin-refused"}, {"reason", why}}};
  };
  if (!version || !file) return bad("expected {\"version\", \"file\"} with texts");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return bad("no such file");
  std::ifstream in(*file, std::ios::binary);
  if (!in) return bad("cannot read the file");
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return bad("cannot read the file");
  ordered_json signatures = ordered_json::object();
  for (const char* member : {"mac_signature", "linux_signature"}) {
    if (const auto signature = text_member(*body, member)) signatures[member] = *signature;
  }
  offer_ = UpdateOffer{*version, url_safe_name(std::filesystem::path(*file).filename().string()), std::move(bytes),
                       signatures};
  return {{200, "application/json", ordered_json{{"url_path", "/downloads/" + offer_->file_name}}.dump()},
          {{"event", "update-offered"},
           {"version", offer_->version},
           {"file", offer_->file_name},
           {"signed", !signatures.empty()}}};
}

}  // namespace ketrona::panel_dev
