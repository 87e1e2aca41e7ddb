#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/panel_api.h"

namespace ketrona {

struct Context;
struct HttpResponse;

// Shows one notification (body first, then title); may throw, which skips that notification alone.
using ShowNotification = std::function<void(const std::string& body, const std::string& title)>;

// One poll: asks the service for this device's notifications newer than since_id, shows them (at most
// kNotificationsPerPoll, chosen by shown_this_poll), advances since_id past those shown and records in
// server_online whether the service answered. Does nothing while device_id is empty. Never throws.
void poll_once(const Context& ctx, const ShowNotification& show,
               std::chrono::milliseconds timeout = kPollTimeout) noexcept;

// The rest of that poll, once an answer has come: records whether it was a 200, shows the entries of a
// 200 answer as above and advances since_id; a body that is no fitting JSON object counts as no answer. Never throws.
void handle_poll_answer(const Context& ctx, const ShowNotification& show, const HttpResponse& answer) noexcept;

// The background loop: one poll, then the poll interval of pause, forever. A click on one of the
// notifications shown runs `on_click` on the main thread (where the desktop tells of clicks).
[[noreturn]] void poll_notifications(const Context& ctx, std::function<void()> on_click);

}  // namespace ketrona
