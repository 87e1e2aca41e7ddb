#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace ketrona {

// One element of a version: an exact integer of any length. It is kept as a sign and the decimal
// digits without leading zeros, so a 40-digit element compares numerically and never wraps around.
class VersionElement {
 public:
  VersionElement() = default;  // zero

  // An optional sign and decimal digits, with optional white space around them; anything else is zero.
  static VersionElement parse(std::string_view part);

  std::strong_ordering operator<=>(const VersionElement& other) const;
  bool operator==(const VersionElement& other) const = default;

  // "-12", "0", "340282366920938463463374607431768211456".
  [[nodiscard]] std::string text() const;

 private:
  bool negative_ = false;
  std::string digits_;  // empty for zero, which is never negative
};

// Compared element by element; a sequence that is a prefix of another is the lesser.
using VersionValue = std::vector<VersionElement>;

// Trims the text, splits it at every "." and reads each part as an element. Never empty: "" is {0}.
VersionValue parse_version(std::string_view v);

}  // namespace ketrona
