#include "request_log.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace ketrona::panel_dev {
namespace {

std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Request paths come from the network: whatever bytes they hold must not break a line of JSON.
std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A path of plain characters as it stands; anything else quoted, so one request stays one line.
std::string printable_path(const std::string& path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) { return c > ' ' && c < 0x7f; });
  return plain ? path : json_text(path);
}

}  // namespace

void RequestLog::record(const std::string& method, const std::string& path, int status,
                        const nlohmann::ordered_json& fields) {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json event;
  event["seq"] = next_seq_++;
  event["time"] = utc_now();
  event["method"] = method;
  event["path"] = path;
  event["status"] = status;
  for (const auto& [name, value] : fields.items()) event[name] = value;
  lines_.push_back(json_text(event));

  nlohmann::ordered_json details = fields;
  const std::string name = details.value("event", "request");
  details.erase("event");
  out_ << event["time"].get<std::string>() << ' ' << method << ' ' << printable_path(path) << ' ' << status << ' '
       << name << (details.empty() ? "" : " " + json_text(details)) << '\n'
       << std::flush;
}

std::string RequestLog::json_lines() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& line : lines_) text.append(line).append("\n");
  return text;
}

}  // namespace ketrona::panel_dev
