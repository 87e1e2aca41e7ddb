#include "ketrona-doctor/answer_forms.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace ketrona::doctor {
namespace {

constexpr std::size_t kNameColumn = 14;  // "notifications" and a space

std::string mark(Status status, bool colour) {
  const auto painted = [colour](const char* code, const char* text) {
    return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : std::string(text);
  };
  switch (status) {
    case Status::kOk: return painted("32", "[ ok ]");
    case Status::kWarn: return painted("33", "[warn]");
    case Status::kFail: return painted("1;31", "[FAIL]");
  }
  return "[ ?? ]";
}

}  // namespace

std::string_view status_name(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kWarn: return "warn";
    case Status::kFail: return "fail";
  }
  return "fail";
}

std::string text_heading(std::string_view version) {
  return "Ketrona doctor " + std::string(version) + ": what the launcher meets on this computer\n";
}

std::string text_lines(const CheckResult& result, bool colour) {
  std::string name = result.name;
  name.resize(std::max(kNameColumn, name.size() + 1), ' ');
  std::string text = mark(result.status, colour) + " " + name + result.detail + "\n";
  if (!result.hint.empty()) text += std::string(7 + kNameColumn, ' ') + "-> " + result.hint + "\n";
  return text;
}

std::string text_summary(const std::vector<CheckResult>& results) {
  const auto count = [&results](Status status) {
    return std::count_if(results.begin(), results.end(), [status](const CheckResult& r) { return r.status == status; });
  };
  const auto failed = count(Status::kFail);
  const auto warned = count(Status::kWarn);
  if (failed == 0 && warned == 0) return "All is well.\n";
  const auto plural = [](long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string text;
  if (failed > 0) text += plural(failed, "check failed", "checks failed");
  if (failed > 0 && warned > 0) text += ", ";
  if (warned > 0) text += plural(warned, "warning", "warnings");
  return text + ": see the lines marked above, and what to do below each.\n";
}

std::string json_answer(std::string_view version, const std::vector<CheckResult>& results) {
  nlohmann::ordered_json checks = nlohmann::ordered_json::array();
  for (const auto& result : results) {
    checks.push_back({{"name", result.name},
                      {"status", status_name(result.status)},
                      {"detail", result.detail},
                      {"hint", result.hint}});
  }
  const nlohmann::ordered_json answer = {{"version", version}, {"checks", checks}};
  // Texts from outside may hold bytes that are no UTF-8: replaced, never a failure.
  return answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace ketrona::doctor
