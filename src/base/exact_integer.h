#pragma once

#include <compare>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace ketrona {

// An integer of any size, kept as a sign and its decimal digits without leading zeros: it compares
// numerically and never wraps around, however many digits the text it came from had.
class ExactInteger {
 public:
  ExactInteger() = default;  // zero
  template <std::integral Integer>
  explicit ExactInteger(Integer value) : ExactInteger(parse(std::to_string(value)).value_or(ExactInteger{})) {}

  // An optional sign and ASCII decimal digits, with optional white space around them; nothing for any
  // other text.
  static std::optional<ExactInteger> parse(std::string_view text);

  std::strong_ordering operator<=>(const ExactInteger& other) const;
  bool operator==(const ExactInteger& other) const = default;

  // "-12", "0", "340282366920938463463374607431768211456".
  [[nodiscard]] std::string text() const;

 private:
  bool negative_ = false;
  std::string digits_;  // empty for zero, which is never negative
};

}  // namespace ketrona
