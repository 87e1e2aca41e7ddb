#pragma once

#include <cstdint>
#include <ctime>
#include <istream>

#include "core/settings.h"

namespace ketrona::doctor {

// What a log holds, read with one key.
struct LogTally {
  std::uintmax_t lines = 0;
  std::uintmax_t records = 0;     // lines that read as an entry with its time and level
  std::uintmax_t unreadable = 0;  // lines that do not: damaged, cut, or written with another key
  std::uintmax_t warnings = 0;    // WARN records stamped at `since` or later
  std::uintmax_t errors = 0;      // ERROR records likewise
};

// Reads a scrambled log to its end; a line far longer than any record is counted as unreadable
// without being held. Never throws for what the log holds.
LogTally tally_log(std::istream& in, const LogKey& key, std::time_t since);

}  // namespace ketrona::doctor
