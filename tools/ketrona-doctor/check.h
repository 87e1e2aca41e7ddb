#pragma once

#include <string>
#include <string_view>

namespace ketrona::doctor {

enum class Status { kOk, kWarn, kFail };

// "ok", "warn" or "fail", as the JSON form writes it.
std::string_view status_name(Status status);

// What one check found: one line of detail and, unless all is well, one line that says what to do.
struct CheckResult {
  std::string name;  // data, log, instance, tray, notifications, browser, login_item, proxy, trust, service, update
  Status status = Status::kOk;
  std::string detail;
  std::string hint;  // empty when ok
};

inline CheckResult ok(std::string name, std::string detail) {
  return {std::move(name), Status::kOk, std::move(detail), {}};
}
inline CheckResult warn(std::string name, std::string detail, std::string hint) {
  return {std::move(name), Status::kWarn, std::move(detail), std::move(hint)};
}
inline CheckResult fail(std::string name, std::string detail, std::string hint) {
  return {std::move(name), Status::kFail, std::move(detail), std::move(hint)};
}

}  // namespace ketrona::doctor
