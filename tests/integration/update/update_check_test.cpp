// The update check against a local HTTPS panel service: the downloads query, the image download and
// what each outcome leaves in the log, in the data directory and in pending_update.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/status_item.h"
#include "support/https_server.h"
#include "support/test_launcher.h"
#include "update/installer_handoff.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TestLauncher;
using testing::TestLauncherOptions;

constexpr UpdateTimeouts kQuick{.query = 5s, .image = 5s};

const std::string kAvailable = "[INFO] Update available: 2.0.2 -> ";
const std::string kDownloaded = "[INFO] Update downloaded; will open installer on exit.";
const std::string kFailed = "[WARN] Update check failed (continuing).";

// "KetRona update image, gzip-coded on the wire. " twice and a line feed, gzip-coded.
const unsigned char kGzippedImage[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xf3, 0x4e, 0x2d, 0x09, 0xca, 0xcf, 0x4b, 0x54,
    0x28, 0x2d, 0x48, 0x49, 0x2c, 0x49, 0x55, 0xc8, 0xcc, 0x4d, 0x4c, 0x4f, 0xd5, 0x51, 0x48, 0xaf, 0xca, 0x2c,
    0xd0, 0x4d, 0xce, 0x4f, 0x49, 0x4d, 0x51, 0xc8, 0xcf, 0x53, 0x28, 0xc9, 0x48, 0x55, 0x28, 0xcf, 0x2c, 0x4a,
    0xd5, 0x53, 0xf0, 0x26, 0x45, 0x35, 0x17, 0x00, 0xde, 0x83, 0x56, 0x22, 0x5c, 0x00, 0x00, 0x00};
const std::string kGunzippedImage =
    "KetRona update image, gzip-coded on the wire. KetRona update image, gzip-coded on the wire.\n";

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path under a directory, so a test can tell what a check created.
std::set<std::filesystem::path> tree(const std::filesystem::path& root) {
  std::set<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.insert(entry.path());
  return paths;
}

// A panel service whose downloads answer a test may change between checks. Images live under
// /images/NAME; a few more paths misbehave in one way each.
class UpdateService {
 public:
  static constexpr std::size_t kCutAfter = 256 * 1024;
  static constexpr std::size_t kSlowPieces = 20;

  UpdateService() {
    auto& routes = server.routes();
    routes.Get("/api/downloads", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = downloads_status_;
      res.set_content(downloads_body_, "application/json");
    });
    routes.Get(R"(/images/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++image_requests;
      std::lock_guard lock(mutex_);
      const auto image = images_.find(req.matches[1]);
      if (image == images_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(image->second, "application/octet-stream");
    });
    routes.Get("/forbidden.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.status = 403;
      res.set_content("no", "text/plain");
    });
    routes.Get("/moved.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.set_redirect("/images/k.dmg");
    });
    routes.Get("/gzip.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.set_header("Content-Encoding", "gzip");
      res.set_content(std::string(std::begin(kGzippedImage), std::end(kGzippedImage)), "application/octet-stream");
    });
    // Promises 1 MiB, sends the first kCutAfter bytes, then drops the connection.
    routes.Get("/cut.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.set_content_provider(4 * kCutAfter, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= kCutAfter) return false;
                                 const std::string piece(kCutAfter, 'c');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    // Sends its image slowly, in pieces, and records how many of its transfers ran at once.
    routes.Get("/slow.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.set_content_provider(
          kSlowPieces * 1000, "application/octet-stream",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const int running = ++slow_transfers;
            int seen = most_slow_transfers_at_once.load();
            while (running > seen && !most_slow_transfers_at_once.compare_exchange_weak(seen, running)) {
            }
            std::this_thread::sleep_for(5ms);
            --slow_transfers;
            const std::string piece(1000, static_cast<char>('a' + offset / 1000 % 26));
            return sink.write(piece.data(), piece.size());
          });
    });
    server.start();
  }

  void answer_downloads(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    downloads_status_ = status;
    downloads_body_ = std::move(body);
  }
  void add_image(const std::string& name, std::string content) {
    std::lock_guard lock(mutex_);
    images_[name] = std::move(content);
  }

  std::atomic<int> image_requests{0};
  std::atomic<int> slow_transfers{0};
  std::atomic<int> most_slow_transfers_at_once{0};

 private:
  std::mutex mutex_;
  int downloads_status_ = 404;
  std::string downloads_body_;
  std::map<std::string, std::string> images_;

 public:
  // Last, so it is destroyed first: its threads may still be answering with the members above.
  LocalHttpsServer server;
};

class UpdateCheck : public ::testing::Test {
 protected:
  explicit UpdateCheck(OsProfile profile = macos_profile())
      : launcher(TestLauncherOptions{std::move(profile), service.server.url(), service.server.ca_file()}) {
    launcher.settings.app_version = "2.0.2";
    service.add_image("k.dmg", "the image of version k");
  }

  void check() { check_update(launcher.ctx, kQuick); }
  // The log lines written since the last call.
  std::vector<std::string> new_log_lines() {
    auto lines = launcher.log_lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(seen_lines_));
    seen_lines_ += lines.size();
    return lines;
  }
  [[nodiscard]] std::optional<std::string> pending() const { return launcher.state.pending_update.load(); }
  [[nodiscard]] std::filesystem::path in_base(const std::string& name) const {
    return launcher.settings.data_directory / name;
  }

  UpdateService service;
  TestLauncher launcher;

 private:
  std::size_t seen_lines_ = 0;
};

TEST_F(UpdateCheck, DownloadsQueryThatFailsEndsTheCheck) {
  const struct {
    int status;
    std::string body;
    std::vector<std::string> log;
  } cases[] = {
      {404, R"({"version": "9", "mac": "/images/k.dmg"})", {}},
      {500, R"({"version": "9", "mac": "/images/k.dmg"})", {}},
      {200, "<html>not json</html>", {kFailed}},
      {200, R"(["9", "/images/k.dmg"])", {kFailed}},
  };
  for (const auto& c : cases) {
    service.answer_downloads(c.body, c.status);
    check();
    EXPECT_EQ(new_log_lines(), c.log) << c.status << ' ' << c.body;
  }
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(pending());
}

TEST(UpdateCheckOffline, UnreachableServiceIsAFailure) {
  TestLauncher launcher;  // its service address has no listener
  check_update(launcher.ctx, kQuick);
  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{kFailed});
  EXPECT_FALSE(launcher.state.pending_update.load());
}

TEST_F(UpdateCheck, NoNewerVersionOrNoImageEndsQuietly) {
  const auto home_before = tree(launcher.home.path());
  for (const std::string body : {
           R"({"version": "2.0.2", "mac": "/images/k.dmg"})", R"({"version": "2.0.3-beta", "mac": "/images/k.dmg"})",
           R"({"version": "v3.0", "mac": "/images/k.dmg"})", R"({"version": 2, "mac": "/images/k.dmg"})",
           R"({"mac": "/images/k.dmg"})", R"({"version": "", "mac": "/images/k.dmg"})", R"({"version": "3"})",
           R"({"version": "3", "mac": ""})", R"({"version": "3", "mac": null})",
           R"({"version": "3", "linux": "/images/k.dmg"})",
           R"({"version": "2.0.2", "mac": 5})",  // not looked at unless the version is newer
       }) {
    service.answer_downloads(body);
    check();
  }
  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{});
  EXPECT_EQ(tree(launcher.home.path()), home_before);
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(pending());
}

TEST_F(UpdateCheck, NewerVersionIsDownloadedToItsFileInBaseAndPublished) {
  const std::string here = service.server.url();
  const struct {
    std::string version_json, image_json, file, content;
  } cases[] = {
      {R"("2.0.10")", R"("/images/k.dmg")", "KetRona_2.0.10.dmg", "the image of version k"},
      {R"("2.0.2.0")", R"("/images/k.dmg")", "KetRona_2.0.2.0.dmg", "the image of version k"},
      {"3", '"' + here + R"(/images/k.dmg")", "KetRona_3.dmg", "the image of version k"},
      {"2.10", R"("/images/k.dmg")", "KetRona_2.10.dmg", "the image of version k"},
      {R"(" 2.1 ")", R"("/images/empty.dmg")", "KetRona_ 2.1 .dmg", ""},
      {R"("4")", R"("/moved.dmg")", "KetRona_4.dmg", "the image of version k"},
      {R"("5")", R"("/gzip.dmg")", "KetRona_5.dmg", kGunzippedImage},
  };
  service.add_image("empty.dmg", "");
  std::vector<std::string> expected_log;
  for (const auto& c : cases) {
    service.answer_downloads(R"({"version": )" + c.version_json + R"(, "mac": )" + c.image_json + "}");
    check();
    const auto text = c.file.substr(8, c.file.size() - 12);
    expected_log.insert(expected_log.end(), {kAvailable + text, kDownloaded});
    EXPECT_EQ(read_file(in_base(c.file)), c.content) << c.file;
    EXPECT_EQ(pending(), in_base(c.file).string());
  }
  EXPECT_EQ(launcher.log_lines(), expected_log);
  EXPECT_TRUE(std::filesystem::path(*pending()).is_absolute());
}

TEST_F(UpdateCheck, SameVersionTwiceOverwritesTheSameFile) {
  service.answer_downloads(R"({"version": "3.1", "mac": "/images/k.dmg"})");
  check();
  service.add_image("k.dmg", "second");
  check();
  EXPECT_EQ(read_file(in_base("KetRona_3.1.dmg")), "second");
  EXPECT_EQ(pending(), in_base("KetRona_3.1.dmg").string());
  EXPECT_EQ(launcher.log_lines(),
            (std::vector<std::string>{kAvailable + "3.1", kDownloaded, kAvailable + "3.1", kDownloaded}));
}

TEST_F(UpdateCheck, ImageAddressThatIsNoTextOrNoHttpsUrlFailsWithoutARequest) {
  const struct {
    std::string image_json;
    std::vector<std::string> log;
  } cases[] = {
      {"5", {kFailed}},
      {"true", {kFailed}},
      {R"(["/images/k.dmg"])", {kFailed}},
      {R"("images/k.dmg")", {kAvailable + "3", kFailed}},
      {R"("file:///etc/passwd")", {kAvailable + "3", kFailed}},
      {'"' + service.server.url().replace(0, 5, "http") + R"(/images/k.dmg")", {kAvailable + "3", kFailed}},
  };
  for (const auto& c : cases) {
    service.answer_downloads(R"({"version": "3", "mac": )" + c.image_json + "}");
    check();
    EXPECT_EQ(new_log_lines(), c.log) << c.image_json;
  }
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(std::filesystem::exists(in_base("KetRona_3.dmg")));
}

TEST_F(UpdateCheck, ImageRefusedOrMissingLeavesOnlyTheAnnouncement) {
  launcher.state.pending_update.store("/earlier/KetRona_2.5.dmg");
  for (const std::string image : {"/forbidden.dmg", "/images/nothing.dmg"}) {
    service.answer_downloads(R"({"version": "3", "mac": ")" + image + R"("})");
    check();
  }
  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + "3", kAvailable + "3"}));
  EXPECT_FALSE(std::filesystem::exists(in_base("KetRona_3.dmg")));
  EXPECT_EQ(pending(), "/earlier/KetRona_2.5.dmg");
}

TEST_F(UpdateCheck, BrokenTransferLeavesThePartialFileAndTheEarlierPendingImage) {
  launcher.state.pending_update.store("/earlier/KetRona_2.5.dmg");
  service.answer_downloads(R"({"version": "3", "mac": "/cut.dmg"})");
  check();
  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + "3", kFailed}));
  EXPECT_EQ(read_file(in_base("KetRona_3.dmg")), std::string(UpdateService::kCutAfter, 'c'));
  EXPECT_EQ(pending(), "/earlier/KetRona_2.5.dmg");
}

TEST_F(UpdateCheck, VersionThatWouldNameAnotherFileWritesNothingAnywhere) {
  const auto home_before = tree(launcher.home.path());
  const struct {
    std::string version_json, logged;
  } cases[] = {
      {R"("3.0/x")", "3.0/x"},
      {R"("3.0/../../../../escaped")", "3.0/../../../../escaped"},
      {R"("3.9\u0000x")", std::string("3.9\0x", 5)},  // a C path would end at the NUL: KetRona_3.9
  };
  std::vector<std::string> expected_log;
  for (const auto& c : cases) {
    service.answer_downloads(R"({"version": )" + c.version_json + R"(, "mac": "/images/k.dmg"})");
    check();
    expected_log.insert(expected_log.end(), {kAvailable + c.logged, kFailed});
  }
  EXPECT_EQ(service.image_requests, 3);  // the image is asked for, then has nowhere to go
  EXPECT_EQ(launcher.log_lines(), expected_log);
  auto home_after = tree(launcher.home.path());
  home_after.erase(launcher.settings.log_file);
  EXPECT_EQ(home_after, home_before);
  EXPECT_FALSE(pending());
}

TEST_F(UpdateCheck, OverlappingChecksTakeTurnsAndLeaveOneWholeFile) {
  service.answer_downloads(R"({"version": "3", "mac": "/slow.dmg"})");
  std::thread other([this] { check(); });
  check();
  other.join();
  EXPECT_EQ(service.image_requests, 2);
  EXPECT_EQ(service.most_slow_transfers_at_once, 1);
  const std::string image = read_file(in_base("KetRona_3.dmg"));
  ASSERT_EQ(image.size(), UpdateService::kSlowPieces * 1000);
  for (std::size_t i = 0; i < image.size(); i += 1000) EXPECT_EQ(image[i], 'a' + i / 1000 % 26);
  EXPECT_EQ(launcher.log_lines(),
            (std::vector<std::string>{kAvailable + "3", kDownloaded, kAvailable + "3", kDownloaded}));
}

class LinuxUpdateCheck : public UpdateCheck {
 protected:
  LinuxUpdateCheck() : UpdateCheck(linux_profile()) {}
};

TEST_F(LinuxUpdateCheck, ReadsTheLinuxMemberAndNamesTheFileDeb) {
  service.add_image("k.deb", "debian package");
  service.answer_downloads(R"({"version": "3.0", "mac": "/images/k.dmg", "linux": "/images/k.deb"})");
  check();
  EXPECT_EQ(read_file(in_base("KetRona_3.0.deb")), "debian package");
  EXPECT_EQ(pending(), in_base("KetRona_3.0.deb").string());
  EXPECT_FALSE(std::filesystem::exists(in_base("KetRona_3.0.dmg")));
}

// A menu-bar item that only records its notifications, each with the sizes of the files in the data directory at
// that moment.
class NotificationRecorder final : public StatusItem {
 public:
  struct Shown {
    std::string body, title;
    std::map<std::filesystem::path, std::uintmax_t> file_sizes;
  };

  explicit NotificationRecorder(std::filesystem::path base) : base_(std::move(base)) {}

  void run() override {}
  void stop() override {}
  void update_menu() override {}
  void notify(const std::string& message, const std::string& title) override {
    std::lock_guard lock(mutex_);
    Shown shown{message, title, {}};
    for (const auto& entry : std::filesystem::directory_iterator(base_)) {
      if (entry.is_regular_file()) shown.file_sizes[entry.path()] = entry.file_size();
    }
    shown_.push_back(std::move(shown));
    changed_.notify_all();
  }

  // Waits (boundedly) until `count` notifications have been shown.
  std::vector<Shown> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return shown_.size() >= count; });
    return shown_;
  }

 private:
  std::filesystem::path base_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Shown> shown_;
};

class ManualUpdateCheck : public UpdateCheck {
 protected:
  ManualUpdateCheck() : recorder(std::make_shared<NotificationRecorder>(launcher.settings.data_directory)) {
    launcher.state.tray.store(recorder);
  }

  std::shared_ptr<NotificationRecorder> recorder;
};

TEST_F(ManualUpdateCheck, NotifiesOnlyOnceTheWholeImageIsInBase) {
  service.answer_downloads(R"({"version": "3", "mac": "/slow.dmg"})");
  check_update_and_notify(launcher.ctx, kQuick);

  const auto shown = recorder->wait_for(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].body, "An update was downloaded and will open when you exit.");
  EXPECT_EQ(shown[0].title, "Ketrona Update");
  EXPECT_EQ(shown[0].file_sizes.at(in_base("KetRona_3.dmg")), UpdateService::kSlowPieces * 1000);
}

TEST_F(ManualUpdateCheck, OutcomeRestsOnWhetherAnImageIsPendingAlone) {
  service.answer_downloads("{}", 503);
  check_update_and_notify(launcher.ctx, kQuick);
  launcher.state.pending_update.store(
      (launcher.settings.data_directory / "KetRona_2.9.dmg").string());  // from start-up
  check_update_and_notify(launcher.ctx, kQuick);

  const auto shown = recorder->wait_for(2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ((std::pair(shown[0].body, shown[0].title)),
            (std::pair<std::string, std::string>("You are on the latest version.", "Ketrona")));
  EXPECT_EQ(
      (std::pair(shown[1].body, shown[1].title)),
      (std::pair<std::string, std::string>("An update was downloaded and will open when you exit.", "Ketrona Update")));
}

TEST(ManualUpdateCheckOffline, EachUseChecksOnItsOwnThreadAndNotifies) {
  TestLauncher launcher;  // its service address has no listener
  const auto recorder = std::make_shared<NotificationRecorder>(launcher.settings.data_directory);
  launcher.state.tray.store(recorder);

  do_update(launcher.ctx);
  do_update(launcher.ctx);

  const auto shown = recorder->wait_for(2);
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& one : shown) EXPECT_EQ(one.body, "You are on the latest version.");
  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>(2, kFailed));
}

}  // namespace
}  // namespace ketrona
