#include "core/event_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::read_file;
using testing::TempDir;

const LogKey kKey = parse_log_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

std::vector<std::string> file_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Xor, RepeatsTheKeyAndUndoesItself) {
  const std::uint8_t key[] = {0x01, 0xFF};
  EXPECT_EQ(xor_with_key(std::string_view("\0\0\0", 3), key), std::string("\x01\xFF\x01", 3));
  EXPECT_EQ(xor_with_key(xor_with_key("any text", key), key), "any text");
  EXPECT_EQ(xor_with_key("", key), "");
}

// 2025-01-02 03:04:05, local time.
std::tm second_of_january() {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  return t;
}

TEST(EntryText, FormatsTheTimestampWithLeadingZeros) {
  const std::tm t = second_of_january();
  EXPECT_EQ(entry_text(t, "INFO", "Launcher exiting."), "[2025-01-02 03:04:05] [INFO] Launcher exiting.");
  EXPECT_EQ(entry_text(t, "WARN", ""), "[2025-01-02 03:04:05] [WARN] ");
}

TEST(EntryHead, ReadsTheTimeAndLevelThatEntryTextWrites) {
  std::tm t = second_of_january();
  const std::string entry = entry_text(t, "ERROR", "Server rejected token: HTTP 500");
  const auto head = read_entry_head(entry);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->level, "ERROR");
  std::tm read = head->local_time;
  EXPECT_EQ(std::mktime(&read), std::mktime(&t));
  EXPECT_EQ(read_entry_head("[2025-01-02 03:04:05] [INFO] ")->level, "INFO");
  for (const std::string_view not_an_entry :
       {"", "[2025-01-02 03:04:05]", "[2025-01-02 03:04:05] [INFO]", "[2025-01-02 03:04:05] [] x",
        "[2025-13-02 03:04:05] [INFO] x", "[2025-01-00 03:04:05] [INFO] x", "[2025-01-02 24:04:05] [INFO] x",
        "[2025-01-02T03:04:05] [INFO] x", "[2025-0a-02 03:04:05] [INFO] x", "\xff\xfe garbage of another key"}) {
    EXPECT_FALSE(read_entry_head(not_an_entry)) << not_an_entry;
  }
}

TEST(LogRecord, LauncherExitingIs64CharactersWithTwoPaddingSigns) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 1;
  const std::string entry = entry_text(t, "INFO", "Launcher exiting.");
  ASSERT_EQ(entry.size(), 46u);
  const std::string record = log_record(entry, kKey);
  EXPECT_EQ(record.size(), 65u);
  EXPECT_EQ(record.substr(62), "==\n");
  EXPECT_EQ(read_log_record(record.substr(0, 64), kKey), entry);
}

TEST(EventLog, OneLinePerRecordWhateverTheMessageHolds) {
  TempDir dir;
  EventLog log(dir.path() / "log", kKey);
  const std::string tricky = "line one\nline two\r\n\u2014 \u2026 \xF0\x9F\x94\xA7 \"quoted\" \\";
  log.append("INFO", tricky);
  log.append("ERROR", "");
  log.append("INFO", "same");
  log.append("INFO", "same");

  const auto lines = file_lines(dir.path() / "log");
  ASSERT_EQ(lines.size(), 4u);
  const std::string bytes = read_file(dir.path() / "log");
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || (c > 32 && c < 127); }));
  EXPECT_EQ(bytes.find('\r'), std::string::npos);

  const auto entries = testing::read_log_entries(dir.path() / "log", kKey);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(std::regex_match(entries[0].substr(0, 22), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )")));
  EXPECT_EQ(entries[0].substr(22), "[INFO] " + tricky);
  EXPECT_EQ(entries[1].substr(22), "[ERROR] ");
  // The scrambling restarts at the first key byte in every record.
  if (entries[2].substr(0, 22) == entries[3].substr(0, 22)) {
    EXPECT_EQ(lines[2], lines[3]);
  }
}

TEST(EventLog, AppendsToWhatEarlierRunsWrote) {
  TempDir dir;
  const auto file = dir.path() / "log";
  EventLog(file, kKey).append("INFO", "first run");
  EventLog(file, kKey).append("INFO", "second run");
  const auto entries = testing::read_log_entries(file, kKey);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].substr(22), "[INFO] first run");
  EXPECT_EQ(entries[1].substr(22), "[INFO] second run");
}

// Even root cannot write these: a file under a device (every system), a read-only kernel file and a
// full device (Linux's).
TEST(EventLog, UnwritableTargetsAreSilent) {
  EventLog("/dev/null/log", kKey).append("INFO", "dropped");
#ifdef __linux__
  for (const char* target : {"/proc/version", "/dev/full"}) {
    EventLog(target, kKey).append("INFO", "dropped");
  }
  EXPECT_EQ(read_file("/proc/version").find('='), std::string::npos);
#endif
}

TEST(EventLog, MissingDirectoryOrDirectoryInPlaceIsSilent) {
  TempDir dir;
  EventLog(dir.path() / "missing" / "log", kKey).append("INFO", "dropped");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  std::filesystem::create_directory(dir.path() / "a-directory");
  EventLog(dir.path() / "a-directory", kKey).append("INFO", "dropped");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a-directory"));
}

// Threads of one process and two processes append at once: every line stays a whole record.
TEST(EventLog, ConcurrentWritersLeaveOnlyWholeRecords) {
  TempDir dir;
  const auto file = dir.path() / "log";
  constexpr int kPerWriter = 300;
  const std::string long_message(700, 'x');

  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    EventLog log(file, kKey);
    for (int i = 0; i < kPerWriter; ++i) log.append("INFO", "process " + long_message);
    ::_exit(0);
  }
  EventLog log(file, kKey);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerWriter; ++i) log.append("INFO", "thread " + std::to_string(t) + " " + long_message);
    });
  }
  for (auto& thread : threads) thread.join();
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);

  const auto lines = file_lines(file);
  ASSERT_EQ(lines.size(), 4u * kPerWriter);
  for (const auto& line : lines) {
    const auto entry = read_log_record(line, kKey);
    ASSERT_TRUE(entry.has_value()) << line;
    EXPECT_TRUE(entry->ends_with(long_message));
  }
}

}  // namespace
}  // namespace ketrona
