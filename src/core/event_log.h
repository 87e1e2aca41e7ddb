#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace ketrona {

// Texts from the service (a notification's title and id, an offered version) are logged cut to this many
// characters, so that what one answer puts in the log stays bounded.
inline constexpr std::size_t kLoggedTextLimit = 220;

// The first kLoggedTextLimit characters of text, never splitting a UTF-8 sequence.
std::string logged_text(std::string_view text);

// Byte i of the result is data[i] ^ key[i % key.size()]; the same call unscrambles. key must not be empty.
std::string xor_with_key(std::string_view data, std::span<const std::uint8_t> key);

// "[YYYY-MM-DD HH:MM:SS] [LEVEL] message" for the given local time.
std::string entry_text(const std::tm& local_time, std::string_view level, std::string_view message);

// The time and level at the head of an entry text, as entry_text writes them; `level` is a view into
// the entry, valid while it is.
struct EntryHead {
  std::tm local_time{};  // the fields entry_text wrote; the rest zero
  std::string_view level;
};
// Nothing when the entry does not begin "[YYYY-MM-DD HH:MM:SS] [LEVEL] " with a date and time that can be.
std::optional<EntryHead> read_entry_head(std::string_view entry);

// One log line: Base64 of the scrambled entry, then a line feed.
std::string log_record(std::string_view entry, std::span<const std::uint8_t> key);

// The entry text of one record (without its line feed), or nothing when the line is no valid record.
std::optional<std::string> read_log_record(std::string_view line, std::span<const std::uint8_t> key);

// The scrambled append-only event log. Writing never fails as far as the caller can tell.
class EventLog {
 public:
  // An existing file of the user's that others may read is closed to them.
  EventLog(std::filesystem::path file, const LogKey& key);

  // Appends one record, or drops it silently. Callable from any thread.
  void append(std::string_view level, std::string_view message) noexcept;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  LogKey key_;
  std::mutex log_lock_;
};

}  // namespace ketrona
