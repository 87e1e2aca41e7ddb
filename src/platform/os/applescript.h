#pragma once

#include <string>
#include <string_view>

namespace ketrona {

// Two ways of putting a text into an AppleScript string literal. They differ on purpose and neither
// may be swapped for the other:
//
// - The launcher's own dialogs and notifications (and "open location") replace each double quote by
//   an apostrophe and double each backslash: that is the documented form, and users see a single
//   quote where the text had a double one.
// - The status item's notification shows the text exactly: double quotes and backslashes are escaped.
//
// Both leave out NUL bytes: the script travels as one argument, which would end there.
std::string applescript_literal_quotes_as_apostrophes(std::string_view text);
std::string applescript_literal_verbatim(std::string_view text);

}  // namespace ketrona
