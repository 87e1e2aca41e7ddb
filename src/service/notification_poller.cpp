#include "service/notification_poller.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/desktop_messages.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "net/json_answer.h"
#include "net/json_truth.h"
#include "service/notification_batch.h"
#include "service/notification_entry.h"

namespace ketrona {
namespace {

void show_entry(const Context& ctx, const ShowNotification& show, const nlohmann::json& entry) {
  try {
    const ShownNotification shown = shown_notification(entry);
    show(shown.body, shown.title);
    ctx.log("INFO", notification_log_message(entry));
  } catch (...) {
    // One notification that cannot be shown must not hold back the others.
  }
}

void advance_since_id(const Context& ctx, const nlohmann::json& entry) {
  try {
    // Only this loop writes since_id, so nothing comes between the reading and the writing.
    if (auto id = notification_id(entry); id && *id > ctx.state.since_id.load())
      ctx.state.since_id.store(std::move(*id));
  } catch (...) {
    // An id that cannot be read leaves since_id as it is; the entry has been shown all the same.
  }
}

}  // namespace

void poll_once(const Context& ctx, const ShowNotification& show, std::chrono::milliseconds timeout) noexcept {
  try {
    const std::string device_id = ctx.state.device_id.load();
    if (device_id.empty()) return;
    const HttpResponse answer =
        ctx.http.get(ctx.settings.server_url + kPollPath,
                     {{"hwid", device_id}, {"since_id", ctx.state.since_id.load().text()}}, timeout);
    handle_poll_answer(ctx, show, answer);
  } catch (...) {
    ctx.state.server_online.store(false);
  }
}

void handle_poll_answer(const Context& ctx, const ShowNotification& show, const HttpResponse& answer) noexcept {
  try {
    ctx.state.server_online.store(answer.status == 200);
    if (answer.status != 200) return;

    const nlohmann::json reply = parse_json_answer(answer.body);
    if (!reply.is_object()) throw std::invalid_argument("poll answer is not an object");
    const auto notifications = reply.find("notifications");
    if (notifications == reply.end() || !is_truthy(*notifications)) return;
    // A non-empty object or text stands for its names or characters, none of them a notification.
    if (notifications->is_object() || notifications->is_string()) return;
    if (!notifications->is_array()) throw std::invalid_argument("notifications is not a list");

    const std::vector<bool> shown = shown_this_poll(*notifications, ctx.state.since_id.load());
    for (std::size_t index = 0; index < shown.size(); ++index) {
      if (!shown[index]) continue;
      show_entry(ctx, show, (*notifications)[index]);
      advance_since_id(ctx, (*notifications)[index]);
    }
  } catch (...) {
    ctx.state.server_online.store(false);
  }
}

void poll_notifications(const Context& ctx, std::function<void()> on_click) {
  const ShowNotification show = [&ctx, click = std::move(on_click)](const std::string& body, const std::string& title) {
    notify(ctx, body, title, click);
  };
  for (;;) {
    poll_once(ctx, show);
    std::this_thread::sleep_for(ctx.settings.poll_interval);
  }
}

}  // namespace ketrona
