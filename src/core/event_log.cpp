#include "core/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/base64.h"
#include "base/text.h"

namespace ketrona {
namespace {

// One write() call, so concurrent writers (threads or processes) never interleave within a record.
// A short write (a full disk) is taken back: a line feed would not fit either, and the piece left
// behind would swallow the next record written once there is room again.
void append_record(const std::filesystem::path& file, const std::string& record) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ssize_t written;
  do {
    written = ::write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  if (written > 0 && static_cast<std::size_t>(written) < record.size()) {
    // Only while the piece is still the file's end: another writer's record after it stays.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat now {};
    if (end >= written && ::fstat(fd, &now) == 0 && now.st_size == end) {
      [[maybe_unused]] const int ignored = ::ftruncate(fd, end - written);
    }
  }
  ::close(fd);
}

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

std::string log_record(std::string_view entry, std::span<const std::uint8_t> key) {
  return base64_encode(xor_with_key(entry, key)) + '\n';
}

std::optional<std::string> read_log_record(std::string_view line, std::span<const std::uint8_t> key) {
  // Every entry has at least its timestamp and level, so an empty line is never a record.
  const auto scrambled = base64_decode(line);
  if (!scrambled || scrambled->empty()) return std::nullopt;
  return xor_with_key(*scrambled, key);
}

EventLog::EventLog(std::filesystem::path file, const LogKey& key) : file_(std::move(file)), key_(key) {}

void EventLog::append(std::string_view level, std::string_view message) noexcept {
  try {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return;
    const std::string record = log_record(entry_text(local, level, message), key_);
    std::lock_guard lock(log_lock_);
    append_record(file_, record);
  } catch (...) {
    // A record that cannot be written is dropped without a word.
  }
}

}  // namespace ketrona
