#include "service/notification_entry.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "base/text.h"
#include "core/event_log.h"
#include "net/json_truth.h"

namespace ketrona {
namespace {

void require_object(const nlohmann::json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("notification is not an object");
}

// The member when it is present and truthy, else nullptr.
const nlohmann::json* set_member(const nlohmann::json& entry, std::string_view name) {
  const auto it = entry.find(name);
  return it != entry.end() && is_truthy(*it) ? &*it : nullptr;
}

std::string value_text(const nlohmann::json& value) {
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A double's exact value, cut toward zero: what the service's number stands for as the JSON reader
// holds it. Nothing for what is no finite number.
std::optional<ExactInteger> truncated(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // printf writes a double's exact decimal value; the largest has 309 digits.
  std::array<char, 320> text{};
  const int length = std::snprintf(text.data(), text.size(), "%.0f", std::trunc(value));
  if (length < 0 || static_cast<std::size_t>(length) >= text.size()) return std::nullopt;
  return ExactInteger::parse(std::string_view(text.data(), static_cast<std::size_t>(length)));
}

std::string member_text(const nlohmann::json& entry, std::string_view name) {
  require_object(entry);
  const auto it = entry.find(name);
  return it == entry.end() ? "None" : value_text(*it);
}

}  // namespace

ShownNotification shown_notification(const nlohmann::json& entry) {
  require_object(entry);
  const auto* title = set_member(entry, "title");
  const auto* body = set_member(entry, "body");
  return {title ? value_text(*title) : "Ketrona", body ? utf8_prefix(value_text(*body), kNotificationBodyLimit) : ""};
}

std::string notification_log_message(const nlohmann::json& entry) {
  return "Notification #" + logged_text(member_text(entry, "id")) + ": " + logged_text(member_text(entry, "title"));
}

std::optional<ExactInteger> notification_id(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto* id = set_member(entry, "id");
  if (id == nullptr) return ExactInteger{};
  switch (id->type()) {
    case nlohmann::json::value_t::number_integer: return ExactInteger(id->get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return ExactInteger(id->get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return truncated(id->get<double>());
    case nlohmann::json::value_t::string: return ExactInteger::parse(id->get_ref<const std::string&>());
    default: return std::nullopt;
  }
}

}  // namespace ketrona
