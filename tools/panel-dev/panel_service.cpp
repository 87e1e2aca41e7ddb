#include "panel_service.h"

#include <charconv>

#include "core/device_id.h"
#include "net/json_truth.h"
#include "pages.h"
#include "registration.h"

namespace ketrona::panel_dev {
namespace {

using Clock = std::chrono::steady_clock;
using ordered_json = nlohmann::ordered_json;

// Spent and expired tokens are remembered this long, so a late reuse is told apart from a forgery.
constexpr auto kRememberSpentTokens = std::chrono::minutes(10);

// All the log may show of a token.
std::string token_prefix(std::string_view token) { return std::string(token.substr(0, 6)) + "\u2026"; }

std::string first_value(const Request& request, const std::string& name) {
  const auto it = request.query.find(name);
  return it == request.query.end() ? "" : it->second;
}

Reply json_reply(int status, const ordered_json& body) {
  return {status, "application/json", body.dump(-1, ' ', false, ordered_json::error_handler_t::replace)};
}

Reply html_reply(int status, std::string page) { return {status, "text/html; charset=utf-8", std::move(page)}; }

Reply text_reply(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text) + "\n"}; }

}  // namespace

PanelService::PanelService(ServiceSettings settings, RequestLog& log) : settings_(std::move(settings)), log_(log) {}

Reply PanelService::handle(const Request& request) {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = route(request);
  }
  log_.record(request.method, request.path, outcome.reply.status, outcome.fields);
  return std::move(outcome.reply);
}

PanelService::Outcome PanelService::route(const Request& request) {
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  const std::string& path = request.path;
  if (path.starts_with("/admin/")) return admin(request);
  if (post && path == "/api/register-token") return register_token(request);
  if (get && path == "/modules/login") return login(request);
  if (get && path == "/api/launcher/poll") return poll(request);
  if (get && path == "/api/maintenance-status") return maintenance_status();
  if (get && path == "/maintenance") {
    return {html_reply(200, maintenance_page(is_truthy(maintenance_active_))), {{"event", "maintenance-page"}}};
  }
  if (get && path == "/api/downloads") return downloads();
  if (get && path.starts_with("/downloads/")) return download(path.substr(std::string_view("/downloads/").size()));
  return {text_reply(404, "not found"), {{"event", "not-found"}}};
}

PanelService::Outcome PanelService::register_token(const Request& request) {
  RegistrationCheck check = check_registration(request.body, settings_.hmac_key);
  if (!check.accepted) {
    return {json_reply(check.status, {{"error", check.reason}}),
            {{"event", "token-refused"}, {"reason", check.reason}}};
  }
  const Registration& registration = *check.accepted;
  ordered_json fields = {{"event", "token-registered"},
                         {"token", token_prefix(registration.token)},
                         {"device", masked_device_id(registration.machine_id)},
                         {"app_version", registration.app_version},
                         {"platform", registration.platform},
                         {"signature", "valid"}};
  const auto now = Clock::now();
  forget_stale_tokens(now);
  if (tokens_.contains(registration.token)) {
    fields["event"] = "token-refused";
    fields["reason"] = "token already registered";
    return {json_reply(403, {{"error", "token already registered"}}), fields};
  }
  tokens_[registration.token] = {now + settings_.token_ttl, registration.machine_id, registration.app_version};
  return {json_reply(200, {{"ok", true}}), fields};
}

PanelService::Outcome PanelService::login(const Request& request) {
  const std::string token = first_value(request, "t");
  const auto refuse = [&](const char* reason, const char* page_text) {
    return Outcome{html_reply(403, sign_in_refused_page(page_text)),
                   {{"event", "login-refused"}, {"token", token_prefix(token)}, {"reason", reason}}};
  };
  const auto it = tokens_.find(token);
  if (it == tokens_.end()) return refuse("unknown", "This sign-in link is not valid.");
  TokenRecord& record = it->second;
  if (record.used) return refuse("reused", "This sign-in link has already been used.");
  if (Clock::now() >= record.expires) return refuse("expired", "This sign-in link has expired.");
  record.used = true;
  const std::string device = masked_device_id(record.machine_id);
  return {
      html_reply(200, signed_in_page(device, record.app_version)),
      {{"event", "login-ok"}, {"token", token_prefix(token)}, {"device", device}, {"app_version", record.app_version}}};
}

PanelService::Outcome PanelService::poll(const Request& request) {
  const std::string hwid = first_value(request, "hwid");
  const std::string since_text = first_value(request, "since_id");
  std::int64_t since_id = 0;
  const auto [end, error] = std::from_chars(since_text.data(), since_text.data() + since_text.size(), since_id);
  if (hwid.empty() || error != std::errc() || end != since_text.data() + since_text.size()) {
    return {json_reply(400, {{"error", "hwid and a decimal since_id are needed"}}), {{"event", "poll-refused"}}};
  }
  ordered_json list = ordered_json::array();
  ordered_json ids = ordered_json::array();
  for (const Notification& n : notifications_) {
    if (n.id <= since_id || !(n.hwid.empty() || n.hwid == hwid)) continue;
    list.push_back({{"id", n.id}, {"title", n.title}, {"body", n.body}});
    ids.push_back(n.id);
  }
  return {json_reply(200, {{"notifications", list}}),
          {{"event", "poll"}, {"device", masked_device_id(hwid)}, {"since_id", since_id}, {"delivered", ids}}};
}

PanelService::Outcome PanelService::maintenance_status() const {
  return {json_reply(200, {{"active", maintenance_active_}, {"privileged", maintenance_privileged_}}),
          {{"event", "maintenance-status"}, {"active", maintenance_active_}, {"privileged", maintenance_privileged_}}};
}

PanelService::Outcome PanelService::downloads() const {
  if (!offer_) return {json_reply(404, {{"error", "no update offered"}}), {{"event", "downloads"}, {"offered", false}}};
  const std::string url_path = "/downloads/" + offer_->file_name;
  ordered_json answer = {{"version", offer_->version}, {"linux", url_path}, {"mac", url_path}};
  answer.update(offer_->signatures);
  return {json_reply(200, answer), {{"event", "downloads"}, {"offered", true}, {"version", offer_->version}}};
}

PanelService::Outcome PanelService::download(const std::string& file_name) const {
  if (!offer_ || file_name != offer_->file_name) return {text_reply(404, "not found"), {{"event", "download-missing"}}};
  return {{200, "application/octet-stream", offer_->bytes},
          {{"event", "download"}, {"file", offer_->file_name}, {"bytes", offer_->bytes.size()}}};
}

void PanelService::forget_stale_tokens(Clock::time_point now) {
  std::erase_if(tokens_, [&](const auto& entry) { return entry.second.expires + kRememberSpentTokens < now; });
}

}  // namespace ketrona::panel_dev
