#include "update/version.h"

#include <algorithm>

#include "base/text.h"

namespace ketrona {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

VersionElement VersionElement::parse(std::string_view part) {
  std::string_view number = trimmed(part);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (!all_digits(number)) return {};

  VersionElement element;
  element.digits_ = std::string(number.substr(std::min(number.find_first_not_of('0'), number.size())));
  element.negative_ = negative && !element.digits_.empty();
  return element;
}

std::strong_ordering VersionElement::operator<=>(const VersionElement& other) const {
  if (negative_ != other.negative_) return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  // Without leading zeros, the longer digit string is the larger magnitude.
  auto magnitude = digits_.size() <=> other.digits_.size();
  if (magnitude == 0) magnitude = digits_ <=> other.digits_;
  return negative_ ? 0 <=> magnitude : magnitude;
}

std::string VersionElement::text() const {
  if (digits_.empty()) return "0";
  return negative_ ? "-" + digits_ : digits_;
}

VersionValue parse_version(std::string_view v) {
  const std::string_view text = trimmed(v);
  VersionValue value;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    value.push_back(VersionElement::parse(text.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) return value;
    start = dot + 1;
  }
}

}  // namespace ketrona
