#include "service/notification_entry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/text.h"
#include "core/event_log.h"
#include "net/json_truth.h"

namespace ketrona {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

const nlohmann::json& object_of(const nlohmann::json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("notification is not an object");
  return entry;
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

std::optional<std::int64_t> truncated(double value) {
  if (std::isnan(value)) return std::nullopt;
  // 2^63 is exact as a double; every double below it in magnitude converts without overflow.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63) return Limits::max();
  if (value <= -kTwoTo63) return Limits::min();
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> parsed_decimal(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;

  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;

  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  const std::uint64_t limit = static_cast<std::uint64_t>(Limits::max()) + (negative ? 1 : 0);
  if (result.ec == std::errc::result_out_of_range || magnitude > limit) {
    return negative ? Limits::min() : Limits::max();
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string member_text(const nlohmann::json& entry, std::string_view name) {
  const auto it = object_of(entry).find(name);
  return it == entry.end() ? "None" : value_text(*it);
}

}  // namespace

ShownNotification shown_notification(const nlohmann::json& entry) {
  object_of(entry);
  const auto* title = set_member(entry, "title");
  const auto* body = set_member(entry, "body");
  return {title ? value_text(*title) : "Ketrona", body ? utf8_prefix(value_text(*body), kNotificationBodyLimit) : ""};
}

std::string notification_log_message(const nlohmann::json& entry) {
  return "Notification #" + logged_text(member_text(entry, "id")) + ": " + logged_text(member_text(entry, "title"));
}

std::optional<std::int64_t> notification_id(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto* id = set_member(entry, "id");
  if (id == nullptr) return 0;
  switch (id->type()) {
    case nlohmann::json::value_t::number_integer: return id->get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const auto value = id->get<std::uint64_t>();
      return value > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<std::int64_t>(value);
    }
    case nlohmann::json::value_t::number_float: return truncated(id->get<double>());
    case nlohmann::json::value_t::string: return parsed_decimal(id->get_ref<const std::string&>());
    default: return std::nullopt;
  }
}

}  // namespace ketrona
