#include "service/session_launch.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/desktop_messages.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/system/process.h"
#include "service/browser_launcher.h"
#include "service/login_token.h"

namespace ketrona {
namespace {

constexpr std::string_view kServerErrorTitle = "Ketrona \u2014 Server Error";
constexpr std::string_view kServerErrorBody =
    "Unable to start Ketrona.\n\nPlease check your internet connection and try again.";
constexpr std::string_view kConnectionErrorTitle = "Ketrona \u2014 Connection Error";
constexpr std::string_view kUnreachableBody =
    "Unable to connect to the Ketrona service.\n\nPlease check your internet connection and try again.";
constexpr std::string_view kTimedOutBody = "Connection timed out.\n\nPlease try again.";
constexpr std::string_view kErrorTitle = "Ketrona \u2014 Error";
constexpr std::string_view kErrorBody = "An unexpected error occurred while starting Ketrona.\n\nPlease try again.";

void alert_failure(const Context& ctx, HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kTls:
    case HttpFailure::kConnection: return alert(ctx, kConnectionErrorTitle, kUnreachableBody);
    case HttpFailure::kReadTimeout: return alert(ctx, kConnectionErrorTitle, kTimedOutBody);
    case HttpFailure::kOther: return alert(ctx, kErrorTitle, kErrorBody);
  }
}

// The registration body; its member order is part of the wire format.
std::string registration_body(const Context& ctx, const std::string& token, const std::string& device_id) {
  nlohmann::ordered_json body;
  body["token"] = token;
  body["app_version"] = ctx.settings.app_version;
  body["machine_id"] = device_id;
  body["platform"] = ctx.settings.platform_tag;
  body["sig"] = sign_token(ctx.settings.hmac_key, token, device_id, ctx.settings.app_version);
  return body.dump();
}

}  // namespace

bool launch_panel(const Context& ctx, std::chrono::milliseconds timeout) noexcept {
  try {
    if (ctx.state.device_id.load().empty()) ctx.state.device_id.store(ctx.get_device_id());
    const std::string device_id = ctx.state.device_id.load();
    if (device_id.empty()) {
      alert(ctx, kDeviceErrorTitle, kDeviceErrorBody);
      return false;
    }

    // The token lives only in this call: never logged, never kept.
    const std::string token = make_login_token();
    // The status alone tells whether the token was accepted; the answer's body plays no part.
    const long status = ctx.http.post_json_status(ctx.settings.server_url + kRegisterTokenPath,
                                                  registration_body(ctx, token, device_id), timeout);
    if (status != 200) {
      ctx.log("ERROR", "Server rejected token: HTTP " + std::to_string(status));
      alert(ctx, kServerErrorTitle, kServerErrorBody);
      return false;
    }
    ctx.log("INFO", "Token registered OK.");
    open_browser(ctx, ctx.settings.server_url + kLoginPagePath + token);
    return true;
  } catch (const HttpError& e) {
    alert_failure(ctx, e.kind());
  } catch (...) {
    alert(ctx, kErrorTitle, kErrorBody);
  }
  return false;
}

void open_panel(const Context& ctx) noexcept {
  try {
    if (const auto browser = ctx.state.browser_process.load(); browser && browser->running()) {
      ctx.log("INFO", "Panel already open; opening a fresh session.");
    }
  } catch (...) {
    // Whether a window is open only decides a log line; the launch goes ahead either way.
  }
  launch_panel(ctx);
}

}  // namespace ketrona
