// A data directory that is full or read-only: the log and the update image lose only what could not
// be written, everything complete stays readable, and the launcher still brings the user to the panel.
// The file systems are small tmpfs mounts of the test's own (skipped where mounting is not allowed).
#include <gtest/gtest.h>

#include <fstream>

#include "integration/app/launcher_process.h"
#include "integration/app/small_filesystem.h"
#include "update/update_check.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::read_file;
using testing::SmallFilesystem;
using testing::TempDir;

constexpr std::size_t kPage = 4096;  // tmpfs hands out space a page at a time

std::size_t line_count(const std::filesystem::path& file) {
  const std::string text = read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Records written earlier, ending less than 64 bytes short of a page boundary: once the disk is full,
// only those few bytes of the launcher's next record (longer than 64) fit. Each of these records is
// shorter than 64 bytes, so the loop cannot step over the window.
std::vector<std::string> earlier_records_ending_near_a_page_end(EventLog& log) {
  std::vector<std::string> written;
  for (;;) {
    if (written.size() == 1000) throw std::runtime_error("the earlier records never came near a page end");
    const std::string message = "earlier " + std::to_string(written.size());
    log.append("INFO", message);
    written.push_back("[INFO] " + message);
    if (kPage - std::filesystem::file_size(log.file()) % kPage < 64) return written;
  }
}

std::vector<std::string> without_timestamps(const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const auto& entry : entries) lines.push_back(entry.substr(22));
  return lines;
}

TEST(FullDisk, TheLogKeepsEveryCompleteRecordAndTheNextOneAfterSpaceIsFreedIsReadable) {
  TempDir root;
  const SmallFilesystem disk(root.path() / "data", std::size_t{64} * 1024);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const auto file = root.path() / "data" / "ketrona_launcher.log";
  const LogKey key = parse_log_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EventLog log(file, key);
  auto expected = earlier_records_ending_near_a_page_end(log);

  disk.fill_with(root.path() / "data" / "filler");
  log.append("INFO", "a record longer than the room that is left, dropped whole");
  log.append("INFO", "another that does not fit at all");
  std::filesystem::remove(root.path() / "data" / "filler");
  log.append("INFO", "written once there is room again");
  expected.push_back("[INFO] written once there is room again");

  const auto entries = testing::read_log_entries(file, key);
  EXPECT_EQ(without_timestamps(entries), expected);
  EXPECT_EQ(line_count(file), entries.size()) << "a line that is no record";
}

// A panel service offering version 3 with an image of `size` bytes.
class ImageOffer {
 public:
  explicit ImageOffer(std::size_t size) {
    server.routes().Get("/api/downloads", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version": "3", "mac": "/image.dmg"})", "application/json");
    });
    server.routes().Get("/image.dmg", [size](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(size, 'n'), "application/octet-stream");
    });
    server.start();
  }
  LocalHttpsServer server;
};

// The update check with its data directory on a small file system of the test's own; its log stays
// on the ordinary one, so what the check reports can be read back.
std::unique_ptr<testing::TestLauncher> launcher_with_base(const ImageOffer& offer, const std::filesystem::path& base) {
  auto launcher = std::make_unique<testing::TestLauncher>(
      testing::TestLauncherOptions{.server_url = offer.server.url(), .ca_file = offer.server.ca_file()});
  launcher->settings.data_directory = base;
  return launcher;
}

// The announcement, the failure and why it failed.
std::vector<std::string> announced_then_failed(const std::string& reason) {
  return {"[INFO] Update available: 2.0.2 -> 3", "[WARN] Update check failed (continuing).",
          "[DEBUG] Why update check failed: " + reason};
}

TEST(FullDisk, AnImageThatDoesNotFitFailsAndTheEarlierCompleteImageStaysPending) {
  TempDir root;
  const auto data = root.path() / "data";
  const SmallFilesystem disk(data, std::size_t{64} * 1024);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const auto earlier = data / "KetRona_2.5.dmg";
  std::ofstream(earlier) << "the whole earlier image";
  disk.fill_with(data / "filler");
  const ImageOffer offer(std::size_t{256} * 1024);
  const auto launcher = launcher_with_base(offer, data);
  launcher->state.pending_update.store(earlier.string());

  check_update(launcher->ctx, {.query = 5s, .image = 5s});

  EXPECT_EQ(launcher->log_lines(),
            announced_then_failed("cannot write the update image file: No space left on device"));
  EXPECT_EQ(launcher->state.pending_update.load(), earlier.string());
  EXPECT_EQ(read_file(earlier), "the whole earlier image");
  // The partial image stays in its temporary file, as every broken download's does; nothing is put
  // under the final name.
  EXPECT_LT(std::filesystem::file_size(data / "KetRona_3.dmg.part"), std::size_t{256} * 1024);
  EXPECT_FALSE(std::filesystem::exists(data / "KetRona_3.dmg"));
}

TEST(ReadOnlyDataDirectory, TheUpdateCheckFailsWithoutWritingAnything) {
  TempDir root;
  const auto data = root.path() / "data";
  SmallFilesystem disk(data, std::size_t{64} * 1024);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  disk.make_read_only();
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const ImageOffer offer(1024);
  const auto launcher = launcher_with_base(offer, data);

  check_update(launcher->ctx, {.query = 5s, .image = 5s});

  EXPECT_EQ(launcher->log_lines(), announced_then_failed("cannot create the update image file: Read-only file system"));
  EXPECT_FALSE(launcher->state.pending_update.load());
  EXPECT_TRUE(std::filesystem::is_empty(data));
}

enum class DataFault { kFull, kReadOnly };

class LauncherWithABrokenDataDirectory : public ::testing::TestWithParam<DataFault> {};

// The launcher as a process: the panel still opens, and what the log held before is still readable.
TEST_P(LauncherWithABrokenDataDirectory, StillOpensThePanelAndKeepsTheEarlierLog) {
  TempDir home;
  TempDir tools;
  const auto data = testing::data_directory(home.path());
  SmallFilesystem disk(data, std::size_t{64} * 1024);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const LogKey key = parse_log_key(build::kLogKeyHex);
  EventLog earlier(data / "ketrona_launcher.log", key);
  const auto expected = earlier_records_ending_near_a_page_end(earlier);
  if (GetParam() == DataFault::kFull) {
    disk.fill_with(data / "filler");
  } else {
    disk.make_read_only();
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  }
  const std::string browser = (home.path() / "browser").string();
  const auto browser_argv = home.path() / "browser.argv";
  testing::write_script(browser, "echo \"$@\" > '" + browser_argv.string() + "'");
  LocalHttpsServer server;
  testing::serve_panel(server.routes(), {});
  server.start();

  const auto result = testing::run_launcher({.server_url = server.url(),
                                             .ca_file = server.ca_file(),
                                             .home = home.path(),
                                             .tools = tools.path(),
                                             .browser = browser});

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(browser_argv).rfind("--app=" + server.url() + "/modules/login?t=", 0), 0u)
      << read_file(browser_argv);
  const auto entries = testing::read_log_entries(data / "ketrona_launcher.log", key);
  const auto lines = without_timestamps(entries);
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(line_count(data / "ketrona_launcher.log"), entries.size()) << "a line that is no record";
}

INSTANTIATE_TEST_SUITE_P(Faults, LauncherWithABrokenDataDirectory,
                         ::testing::Values(DataFault::kFull, DataFault::kReadOnly), [](const auto& test) {
                           return std::string(test.param == DataFault::kFull ? "full" : "read_only");
                         });

}  // namespace
}  // namespace ketrona
