#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace ketrona {

// Whether the reader prints a character of an entry escaped although it is well-formed UTF-8: the C1
// controls U+0080 to U+009F; the format characters (general category Cf: bidirectional overrides and
// isolates such as U+202E, zero-width characters such as U+200B, the byte order mark, tags), which
// reorder or hide what follows; and the line and paragraph separators U+2028 and U+2029, which some
// terminals take for line breaks.
bool is_escaped_code_point(char32_t c);

// An entry as the reader prints it. Texts from the service reach the log, so nothing in an entry may
// drive the reader's terminal, disguise the rest of its line or start a line of its own: line feed,
// carriage return and tab print as \n, \r and \t, the other C0 controls and DEL as \xHH, the
// characters above as \uXXXX (\UXXXXXXXX beyond U+FFFF), and a byte that is no part of well-formed
// UTF-8 as \xHH. Everything else is printed as it is.
std::string visible_entry(std::string_view entry);

// Reads a scrambled log as it grows: each whole line is printed as its visible entry text, or reported
// as no valid record. A last line without its line feed is held until the rest arrives, or until finish().
class LogPrinter {
 public:
  LogPrinter(const LogKey& key, std::ostream& entries, std::ostream& complaints);

  // Takes everything that can be read from `in` now, then clears its end-of-file state for a later call.
  void read_from(std::istream& in);
  // Prints a last line that never got its line feed.
  void finish();

 private:
  void line(const std::string& text);

  LogKey key_;
  std::ostream& entries_;
  std::ostream& complaints_;
  std::string pending_;
  std::size_t number_ = 0;
};

}  // namespace ketrona
