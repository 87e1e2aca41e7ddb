#include "service/notification_poller.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/desktop_messages.h"
#include "core/json_truth.h"
#include "service/json_answer.h"
#include "service/notification_entry.h"

namespace ketrona {
namespace {

void show_entry(const Context& ctx, const ShowNotification& show, const nlohmann::json& entry) {
  try {
    const ShownNotification shown = shown_notification(entry);
    show(shown.body, shown.title);
    ctx._log("INFO", notification_log_message(entry));
  } catch (...) {
    // One notification that cannot be shown must not hold back the others.
  }
}

void advance_since_id(const Context& ctx, const nlohmann::json& entry) {
  try {
    if (const auto id = notification_id(entry)) {
      ctx.state._since_id.store(std::max(ctx.state._since_id.load(), *id));
    }
  } catch (...) {
  }
}

}  // namespace

void poll_once(const Context& ctx, const ShowNotification& show, std::chrono::milliseconds timeout) noexcept {
  try {
    const std::string hwid = ctx.state._machine_id.load();
    if (hwid.empty()) return;
    const HttpResponse answer =
        ctx.http.get(ctx.settings.SERVER_URL + POLL_PATH,
                     {{"hwid", hwid}, {"since_id", std::to_string(ctx.state._since_id.load())}}, timeout);
    handle_poll_answer(ctx, show, answer);
  } catch (...) {
    ctx.state._server_online.store(false);
  }
}

void handle_poll_answer(const Context& ctx, const ShowNotification& show, const HttpResponse& answer) noexcept {
  try {
    ctx.state._server_online.store(answer.status == 200);
    if (answer.status != 200) return;

    const nlohmann::json reply = parse_json_answer(answer.body);
    if (!reply.is_object()) throw std::invalid_argument("poll answer is not an object");
    const auto notifications = reply.find("notifications");
    if (notifications == reply.end() || !is_truthy(*notifications)) return;
    // A non-empty object or text stands for its names or characters, none of them a notification.
    if (notifications->is_object() || notifications->is_string()) return;
    if (!notifications->is_array()) throw std::invalid_argument("notifications is not a list");

    for (const auto& entry : *notifications) {
      show_entry(ctx, show, entry);
      advance_since_id(ctx, entry);
    }
  } catch (...) {
    ctx.state._server_online.store(false);
  }
}

void _poll_notifications(const Context& ctx) {
  const ShowNotification show = [&ctx](const std::string& body, const std::string& title) {
    _notify(ctx, body, title);
  };
  for (;;) {
    poll_once(ctx, show);
    std::this_thread::sleep_for(ctx.settings.POLL_SECONDS);
  }
}

}  // namespace ketrona
