#pragma once

#include <string_view>
#include <vector>

#include "base/exact_integer.h"

namespace ketrona {

// Compared element by element, each an exact integer of any length, so a 40-digit element compares
// numerically; a sequence that is a prefix of another is the lesser.
using VersionValue = std::vector<ExactInteger>;

// Trims the text, splits it at every "." and reads each part as an integer (an optional sign and
// decimal digits, with optional white space around them); any other part is zero. Never empty: "" is
// {0}.
VersionValue parse_version(std::string_view v);

}  // namespace ketrona
