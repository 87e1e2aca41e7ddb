#include "base/exact_integer.h"

#include <algorithm>

#include "base/text.h"

namespace ketrona {

std::optional<ExactInteger> ExactInteger::parse(std::string_view text) {
  std::string_view number = trimmed(text);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (number.empty() || !std::all_of(number.begin(), number.end(), digit)) return std::nullopt;

  ExactInteger value;
  value.digits_ = std::string(number.substr(std::min(number.find_first_not_of('0'), number.size())));
  value.negative_ = negative && !value.digits_.empty();
  return value;
}

std::strong_ordering ExactInteger::operator<=>(const ExactInteger& other) const {
  if (negative_ != other.negative_) return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  // Without leading zeros, the longer digit string is the larger magnitude.
  auto magnitude = digits_.size() <=> other.digits_.size();
  if (magnitude == 0) magnitude = digits_ <=> other.digits_;
  return negative_ ? 0 <=> magnitude : magnitude;
}

std::string ExactInteger::text() const {
  if (digits_.empty()) return "0";
  return negative_ ? "-" + digits_ : digits_;
}

}  // namespace ketrona
