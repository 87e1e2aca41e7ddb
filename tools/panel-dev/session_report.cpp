#include "session_report.h"

#include <algorithm>

namespace ketrona::panel_dev {
namespace {

// The last event named `name` for which `also` holds.
template <typename Filter>
const nlohmann::json* last_event(const std::vector<nlohmann::json>& events, std::string_view name, Filter also) {
  const auto it = std::find_if(events.rbegin(), events.rend(), [&](const nlohmann::json& event) {
    return event.value("event", "") == name && also(event);
  });
  return it == events.rend() ? nullptr : &*it;
}

const nlohmann::json* last_event(const std::vector<nlohmann::json>& events, std::string_view name) {
  return last_event(events, name, [](const nlohmann::json&) { return true; });
}

std::string text(const nlohmann::json& event, const char* member) {
  const auto it = event.find(member);
  if (it == event.end()) return "?";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

SessionReport session_report(const std::vector<nlohmann::json>& events) {
  SessionReport report;
  const auto fact = [&](bool good, std::string line) {
    report.lines.push_back((good ? "+ " : "- ") + std::move(line));
    report.complete = report.complete && good;
  };

  if (const auto* registered = last_event(events, "token-registered")) {
    fact(true, "token registered, signature valid: device " + text(*registered, "device") + ", launcher " +
                   text(*registered, "app_version"));
  } else if (const auto* refused = last_event(events, "token-refused")) {
    fact(false, "token refused: " + text(*refused, "reason"));
  } else {
    fact(false, "no token registration");
  }

  if (const auto* login = last_event(events, "login-ok")) {
    fact(true, "login page consumed in the browser: signed in as device " + text(*login, "device"));
  } else if (const auto* refused = last_event(events, "login-refused")) {
    fact(false, "login page refused: " + text(*refused, "reason"));
  } else {
    fact(false, "no browser opened the login page");
  }

  const auto delivered = [](const nlohmann::json& poll) {
    const auto ids = poll.find("delivered");
    return ids != poll.end() && ids->is_array() && !ids->empty();
  };
  if (const auto* poll = last_event(events, "poll", delivered)) {
    fact(true, "notifications delivered to the launcher: " + poll->at("delivered").dump());
  } else if (last_event(events, "poll")) {
    fact(false, "the launcher polled, but nothing was delivered");
  } else {
    fact(false, "the launcher did not poll for notifications");
  }
  return report;
}

}  // namespace ketrona::panel_dev
