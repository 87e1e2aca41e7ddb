#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace ketrona::panel_dev {

// One line per request: kept as JSON for GET /admin/events and printed for the person watching.
// Whoever records an event keeps secrets out of it: at most a token's first characters, a masked device.
class RequestLog {
 public:
  explicit RequestLog(std::ostream& out) : out_(out) {}

  // fields: what the handler wants known about the request (event name first).
  void record(const std::string& method, const std::string& path, int status, const nlohmann::ordered_json& fields);

  // Every recorded event as one JSON text per line, oldest first.
  [[nodiscard]] std::string json_lines() const;

 private:
  mutable std::mutex mutex_;
  std::ostream& out_;
  std::vector<std::string> lines_;
  std::uint64_t next_seq_ = 1;
};

}  // namespace ketrona::panel_dev
