#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ketrona::panel_dev {

// What the service saw of one launcher session, told as a person reads it: one line per fact, "+"
// when it went as it should, "-" when not.
struct SessionReport {
  std::vector<std::string> lines;
  bool complete = true;  // a token was registered, its login page consumed and a notification delivered
};

// The report over the recorded events (oldest first), as GET /admin/events gives them.
SessionReport session_report(const std::vector<nlohmann::json>& events);

}  // namespace ketrona::panel_dev
