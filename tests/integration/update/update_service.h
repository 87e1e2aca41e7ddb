#pragma once
// A panel service for the update tests, on 127.0.0.1 over HTTPS, and a launcher pointed at it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_status_item.h"
#include "support/https_server.h"
#include "support/test_launcher.h"
#include "update/update_check.h"

namespace ketrona::testing {

using namespace std::chrono_literals;

inline constexpr UpdateLimits kQuick{.query = 5s, .image = 5s};

inline const std::string kAvailable = "[INFO] Update available: 2.0.2 -> ";
inline const std::string kDownloaded = "[INFO] Update downloaded; will open installer on exit.";
inline const std::string kFailed = "[WARN] Update check failed (continuing).";
// The notifications that an update check may end with.
inline const FakeStatusItem::Notification kDownloadedNotice{"An update was downloaded and will open when you exit.",
                                                            "Ketrona Update"};
inline const FakeStatusItem::Notification kLatestNotice{"You are on the latest version.", "Ketrona"};

// The record that follows kFailed.
inline std::string why_failed(const std::string& reason) { return "[DEBUG] Why update check failed: " + reason; }

// Every path under a directory, so a test can tell what a check created.
inline std::set<std::filesystem::path> tree(const std::filesystem::path& root) {
  std::set<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.insert(entry.path());
  return paths;
}

// A panel service whose downloads answer a test may change between checks. Images live under
// /images/NAME, gzip-coded ones under /gzipped/NAME; a few more paths misbehave in one way each.
class UpdateService {
 public:
  static constexpr std::size_t kCutAfter = 256 * 1024;
  static constexpr std::size_t kSlowPieces = 20;
  static constexpr std::size_t kGatedHalf = 64 * 1024;

  UpdateService() {
    auto& routes = server.routes();
    routes.Get("/api/downloads", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads_queries;
      if (holding_downloads_ && !wait_for_gate()) return;
      std::lock_guard lock(mutex_);
      res.status = downloads_status_;
      res.set_content(downloads_body_, "application/json");
    });
    routes.Get(R"(/(images|gzipped)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++image_requests;
      std::lock_guard lock(mutex_);
      const bool gzipped = req.matches[1] == "gzipped";
      const auto& images = gzipped ? gzipped_ : images_;
      const auto image = images.find(req.matches[2]);
      if (image == images.end()) {
        res.status = 404;
        return;
      }
      if (gzipped) res.set_header("Content-Encoding", "gzip");
      res.set_content(image->second, "application/octet-stream");  // a type httplib leaves uncompressed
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
    // Sends kGatedHalf bytes of "n", then waits for open_gate() before the other half.
    routes.Get("/gated.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.set_content_provider(2 * kGatedHalf, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= kGatedHalf && !wait_for_gate()) return false;
                                 const std::string piece(kGatedHalf, 'n');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    // A body without a length that never ends.
    routes.Get("/endless.dmg", [this](const httplib::Request&, httplib::Response& res) {
      ++image_requests;
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        const std::string piece(64 * 1024, 'e');
        return sink.write(piece.data(), piece.size());
      });
    });
    server.start();
  }

  ~UpdateService() { open_gate(); }
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  void answer_downloads(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    downloads_status_ = status;
    downloads_body_ = std::move(body);
  }
  void add_image(const std::string& name, std::string content) {
    std::lock_guard lock(mutex_);
    images_[name] = std::move(content);
  }
  // Served gzip-coded: `content` is what the launcher writes once the coding is undone.
  void add_gzipped_image(const std::string& name, const std::string& content) {
    std::lock_guard lock(mutex_);
    gzipped_[name] = gzip_coded(content);
  }
  // From now on the downloads answer waits for open_gate() too.
  void hold_downloads() { holding_downloads_ = true; }
  void open_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = true;
    gate_changed_.notify_all();
  }
  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
  }

  std::atomic<int> downloads_queries{0};
  std::atomic<int> image_requests{0};
  std::atomic<int> slow_transfers{0};
  std::atomic<int> most_slow_transfers_at_once{0};

 private:
  bool wait_for_gate() {
    std::unique_lock lock(mutex_);
    return gate_changed_.wait_for(lock, 30s, [this] { return gate_open_; });
  }

  std::mutex mutex_;
  std::condition_variable gate_changed_;
  bool gate_open_ = false;
  std::atomic<bool> holding_downloads_{false};
  int downloads_status_ = 404;
  std::string downloads_body_;
  std::map<std::string, std::string> images_;
  std::map<std::string, std::string> gzipped_;

 public:
  // Last, so it is destroyed first: its threads may still be answering with the members above.
  LocalHttpsServer server;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  explicit UpdateCheckTest(OsProfile profile = macos_profile())
      : launcher(TestLauncherOptions{std::move(profile), service.server.url(), service.server.ca_file()}) {
    launcher.settings.app_version = "2.0.2";
    service.add_image("k.dmg", "the image of version k");
  }

  void check(const UpdateLimits& limits = kQuick) { check_update(launcher.ctx, limits); }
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
  // A first check brings version 3 in whole and makes it pending; its image.
  std::filesystem::path version_3_pending() {
    service.answer_downloads(R"({"version": "3", "mac": "/images/k.dmg"})");
    check();
    auto image = in_base("KetRona_3.dmg");
    EXPECT_EQ(pending(), image.string());
    return image;
  }

  // The files in the data directory but the log.
  [[nodiscard]] std::set<std::filesystem::path> images() const {
    auto paths = tree(launcher.settings.data_directory);
    paths.erase(launcher.settings.log_file);
    return paths;
  }

  UpdateService service;
  TestLauncher launcher;

 private:
  std::size_t seen_lines_ = 0;
};

}  // namespace ketrona::testing
