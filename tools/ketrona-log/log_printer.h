#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "core/settings.h"

namespace ketrona {

// Reads a scrambled log as it grows: each whole line is printed as its entry text, or reported as no
// valid record. A last line without its line feed is held until the rest arrives, or until finish().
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
