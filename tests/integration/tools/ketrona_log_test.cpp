#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "build_config.h"
#include "core/event_log.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;

const std::string kReader = std::string(KETRONA_TEST_BINARY_DIR) + "/tools/ketrona-log/ketrona-log";

TEST(KetronaLog, PrintsEntriesAndReportsLinesThatAreNoRecords) {
  testing::TempDir dir;
  const auto file = dir.path() / "ketrona_launcher.log";
  EventLog log(file, parse_log_key(build::kLogKeyHex));
  log.append("INFO", "Another instance is already running \u2014 exiting.");
  std::ofstream(file, std::ios::app) << "not base64!\n\n";
  log.append("WARN", "two\nlines and \u2026");

  const auto result = testing::run_program({kReader, file.string()}, {}, 10s);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto first = result.out.find("[INFO] Another instance is already running \u2014 exiting.\n");
  const auto second = result.out.find("[WARN] two\\nlines and \u2026\n");
  EXPECT_NE(first, std::string::npos) << result.out;
  EXPECT_NE(second, std::string::npos) << result.out;
  EXPECT_LT(first, second);
  EXPECT_NE(result.err.find("line 2 is not a valid record"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("line 3 is not a valid record"), std::string::npos) << result.err;
}

// Titles and versions from the service reach the log; the reader shows them without letting them
// drive the terminal or forge a record.
TEST(KetronaLog, PrintsControlCharactersOfAnEntryEscaped) {
  const struct {
    std::string message, printed;
  } cases[] = {
      {"Notification #1: \x1b]0;owned\x07title", "Notification #1: \\x1b]0;owned\\x07title"},
      {"\x1b]52;c;ZXZpbA==\x1b\\ clipboard", "\\x1b]52;c;ZXZpbA==\\x1b\\ clipboard"},
      {"x\n[2026-01-01 00:00:00] [INFO] Update disk image opened.",
       "x\\n[2026-01-01 00:00:00] [INFO] Update disk image opened."},
      {"carriage\rreturn\ttab\x7f", "carriage\\rreturn\\ttab\\x7f"},
      {"C1 \xc2\x9b"
       "31m and \xc2\x85 next line, NBSP \xc2\xa0 stays",
       "C1 \\u009b31m and \\u0085 next line, NBSP \xc2\xa0 stays"},
      {"not UTF-8: \x9b"
       "31m \xc3( \xed\xa0\x80",
       "not UTF-8: \\x9b31m \\xc3( \\xed\\xa0\\x80"},
      {"fine: \u2014 \u2026 caf\u00e9 \U0001F600 C:\\temp", "fine: \u2014 \u2026 caf\u00e9 \U0001F600 C:\\temp"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // Format characters and separators that reorder, hide or break what follows.
      {"Notification #2: \u202Egnp.exe\u202C, zero\u200Bwidth, \u2066isolate\u2069, \uFEFFbom, \u061Calm",
       "Notification #2: \\u202egnp.exe\\u202c, zero\\u200bwidth, \\u2066isolate\\u2069, \\ufeffbom, \\u061calm"},
      {"line\u2028paragraph\u2029 soft\u00ADhyphen tag\U000E0041\U000E007F",
       "line\\u2028paragraph\\u2029 soft\\u00adhyphen tag\\U000e0041\\U000e007f"},
      {"their neighbours stay: \u200A \u2010 \u2027 \u2030 \u2065 \U000E0100",
       "their neighbours stay: \u200A \u2010 \u2027 \u2030 \u2065 \U000E0100"},
  };
  testing::TempDir dir;
  const auto file = dir.path() / "ketrona_launcher.log";
  EventLog log(file, parse_log_key(build::kLogKeyHex));
  std::string expected;
  for (const auto& c : cases) {
    log.append("INFO", c.message);
    expected += "[INFO] " + c.printed + "\n";
  }

  const auto result = testing::run_program({kReader, file.string()}, {}, 10s);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string printed;  // without the time stamps
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) printed += line.substr(22) + "\n";
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(result.err, "");
}

TEST(KetronaLog, FollowKeepsPrintingAppendedRecords) {
  testing::TempDir dir;
  const auto file = dir.path() / "ketrona_launcher.log";
  EventLog log(file, parse_log_key(build::kLogKeyHex));
  log.append("INFO", "before");
  std::thread writer([&] {
    std::this_thread::sleep_for(700ms);
    log.append("INFO", "after");
  });
  const auto result = testing::run_program({kReader, "--follow", file.string()}, {}, 2500ms);
  writer.join();
  EXPECT_TRUE(result.timed_out);
  EXPECT_NE(result.out.find("[INFO] before\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("[INFO] after\n"), std::string::npos) << result.out;
}

TEST(KetronaLog, MissingFileIsAnError) {
  const auto result = testing::run_program({kReader, "/nonexistent/ketrona_launcher.log"}, {}, 10s);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace ketrona
