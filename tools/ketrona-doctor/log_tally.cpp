#include "ketrona-doctor/log_tally.h"

#include <array>
#include <string>

#include "core/event_log.h"

namespace ketrona::doctor {
namespace {

// Records hold a line of the launcher's, with texts from outside cut to 220 characters: a line this
// long is no record, and is not held whole.
constexpr std::size_t kLongestRecord = 64 * 1024;

void count_line(const std::string& line, bool too_long, const LogKey& key, std::time_t since, LogTally& tally) {
  ++tally.lines;
  const auto entry = too_long ? std::nullopt : read_log_record(line, key);
  const auto head = entry ? read_entry_head(*entry) : std::nullopt;
  if (!head) {
    ++tally.unreadable;
    return;
  }
  ++tally.records;
  std::tm local = head->local_time;
  local.tm_isdst = -1;  // whatever held at that time
  const std::time_t stamped = std::mktime(&local);
  if (stamped == -1 || stamped < since) return;
  if (head->level == "WARN") ++tally.warnings;
  if (head->level == "ERROR") ++tally.errors;
}

}  // namespace

LogTally tally_log(std::istream& in, const LogKey& key, std::time_t since) {
  LogTally tally;
  std::string line;
  bool too_long = false;
  std::array<char, 65536> block{};
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    std::string_view rest(block.data(), static_cast<std::size_t>(in.gcount()));
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (!too_long) line.append(piece);
      if (line.size() > kLongestRecord) {
        too_long = true;
        line.clear();
      }
      if (end == std::string_view::npos) break;
      count_line(line, too_long, key, since, tally);
      line.clear();
      too_long = false;
      rest.remove_prefix(end + 1);
    }
  }
  if (!line.empty() || too_long) count_line(line, too_long, key, since, tally);
  return tally;
}

}  // namespace ketrona::doctor
