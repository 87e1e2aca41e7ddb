#include "core/event_log.h"

#include <chrono>
#include <cstdio>

#include "base/base64.h"
#include "base/text.h"
#include "platform/system/files.h"

namespace ketrona {
namespace {

// What the service sent (notification titles, offered versions) is in the log, and its key ships
// with the log reader: the file is the user's alone.
constexpr unsigned kLogFileMode = 0600;

}  // namespace

std::string logged_text(std::string_view text) { return utf8_prefix(text, kLoggedTextLimit); }

std::string xor_with_key(std::string_view data, std::span<const std::uint8_t> key) {
  std::string out(data);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(out[i] ^ static_cast<char>(key[i % key.size()]));
  return out;
}

std::string entry_text(const std::tm& t, std::string_view level, std::string_view message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string entry;
  entry.reserve(message.size() + level.size() + 26);
  entry.append("[").append(stamp).append("] [").append(level).append("] ").append(message);
  return entry;
}

std::optional<EntryHead> read_entry_head(std::string_view entry) {
  // "[2025-01-02 03:04:05] [": the stamp's fields at fixed places, digits only.
  constexpr std::string_view kShape = "[dddd-dd-dd dd:dd:dd] [";
  if (entry.size() < kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = entry[i] >= '0' && entry[i] <= '9';
    if (kShape[i] == 'd' ? !digit : entry[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&entry](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (entry[i] - '0');
    return value;
  };
  EntryHead head;
  head.local_time.tm_year = number(1, 4) - 1900;
  head.local_time.tm_mon = number(6, 2) - 1;
  head.local_time.tm_mday = number(9, 2);
  head.local_time.tm_hour = number(12, 2);
  head.local_time.tm_min = number(15, 2);
  head.local_time.tm_sec = number(18, 2);
  const std::tm& t = head.local_time;
  if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60) {
    return std::nullopt;
  }
  const std::size_t level_end = entry.find("] ", kShape.size());
  if (level_end == std::string_view::npos || level_end == kShape.size()) return std::nullopt;
  head.level = entry.substr(kShape.size(), level_end - kShape.size());
  return head;
}

std::string log_record(std::string_view entry, std::span<const std::uint8_t> key) {
  return base64_encode(xor_with_key(entry, key)) + '\n';
}

std::optional<std::string> read_log_record(std::string_view line, std::span<const std::uint8_t> key) {
  // Every entry has at least its timestamp and level, so an empty line is never a record.
  const auto scrambled = base64_decode(line);
  if (!scrambled || scrambled->empty()) return std::nullopt;
  return xor_with_key(*scrambled, key);
}

EventLog::EventLog(std::filesystem::path file, const LogKey& key) : file_(std::move(file)), key_(key) {
  // One written by an earlier version was left readable to every local user.
  restrict_to_owner(file_);
}

void EventLog::append(std::string_view level, std::string_view message) noexcept {
  try {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return;
    const std::string record = log_record(entry_text(local, level, message), key_);
    std::lock_guard lock(log_lock_);
    // Whole records only: concurrent writers never interleave, and one cut short by a full disk is
    // taken back.
    append_whole_record(file_, record, kLogFileMode);
  } catch (...) {
    // A record that cannot be written is dropped without a word.
  }
}

}  // namespace ketrona
