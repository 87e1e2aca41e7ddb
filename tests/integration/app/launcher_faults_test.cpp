// The whole launcher as a process under faults of the service, the desktop and the browser, and a
// shutdown while an update image is still coming in: exit status, what the user is shown, the log,
// and what stays on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "base/base64.h"
#include "integration/app/launcher_process.h"
#include "ketrona-sign/release_key.h"
#include "support/misbehaving_server.h"
#include "support/recording_tools.h"
#include "support/user_texts.h"
#include "update/image_signature.h"
#include "update/sha256_stream.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::kUnreachableAlert;
using testing::kUpdateFailed;
using testing::LauncherInvocation;
using testing::LocalHttpsServer;
using testing::ProcessResult;
using testing::TempDir;

const std::string kServerErrorAlert =
    "Ketrona \u2014 Server Error: Unable to start Ketrona.\n\nPlease check your internet connection and try again.\n";
const std::string kNoTray = "[WARN] Menu bar unavailable (\u2026); waiting on browser instead.";

// The log without the update check's warning and its reason, whose place depends on when its thread
// ran, and with the tray's reason left out (it is the platform's wording).
std::vector<std::string> sequence_of(std::vector<std::string> lines) {
  std::erase(lines, kUpdateFailed);
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("[DEBUG] Why update check failed: "); });
  for (auto& line : lines) {
    if (line.starts_with("[WARN] Menu bar unavailable (")) line = kNoTray;
  }
  return lines;
}

bool file_exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

enum class ServiceKind { kDown, kRefusing, kAnswering };
enum class BrowserKind { kNone, kExitsAtOnce };

struct FaultCase {
  const char* name;
  std::string profile;
  ServiceKind service;
  BrowserKind browser;
  std::string printed;
  std::vector<std::string> log;
};

const FaultCase kFaultCases[] = {
    {"service_down_nothing_listens",
     "linux",
     ServiceKind::kDown,
     BrowserKind::kNone,
     kUnreachableAlert,
     {"[INFO] Ketrona Linux launcher 2.0.2 starting.", "[INFO] HWID ABCDEFGH\u2026MNOP", kNoTray,
      "[INFO] Launcher exiting."}},
    // macOS profile without osascript: the alert reaches standard output all the same.
    {"service_refusing_everything_without_osascript",
     "mac",
     ServiceKind::kRefusing,
     BrowserKind::kNone,
     kServerErrorAlert,
     {"[INFO] Ketrona macOS launcher 2.0.2 starting.", "[INFO] HWID ABCDEFGH\u2026MNOP",
      "[ERROR] Server rejected token: HTTP 503", kNoTray, "[INFO] Launcher exiting."}},
    {"browser_exits_at_once",
     "linux",
     ServiceKind::kAnswering,
     BrowserKind::kExitsAtOnce,
     "",
     {"[INFO] Ketrona Linux launcher 2.0.2 starting.", "[INFO] HWID ABCDEFGH\u2026MNOP", "[INFO] Token registered OK.",
      "[INFO] Opened panel in app mode.", kNoTray, "[INFO] Launcher exiting."}},
    // Neither a browser nor xdg-open, x-www-browser or sensible-browser: the page has nowhere to go,
    // which the launcher cannot tell anyone; it carries on.
    {"no_browser_and_no_opener",
     "linux",
     ServiceKind::kAnswering,
     BrowserKind::kNone,
     "",
     {"[INFO] Ketrona Linux launcher 2.0.2 starting.", "[INFO] HWID ABCDEFGH\u2026MNOP", "[INFO] Token registered OK.",
      kNoTray, "[INFO] Launcher exiting."}},
};

class LauncherUnderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LauncherUnderFault, EndsCleanlyAndTellsWhatItCan) {
  const FaultCase& c = GetParam();
  TempDir home;
  TempDir tools;  // stays empty: no desktop tool at all
  LocalHttpsServer server;
  const int status = c.service == ServiceKind::kRefusing ? 503 : 200;
  testing::serve_panel(server.routes(),
                       {.maintenance = status, .registration = status, .downloads = status, .poll = status});
  server.start();

  LauncherInvocation how{.profile = c.profile,
                         .server_url = server.url(),
                         .ca_file = server.ca_file(),
                         .home = home.path(),
                         .tools = tools.path(),
                         .browser = {}};
  if (c.service == ServiceKind::kDown) how.server_url = "https://127.0.0.1:" + std::to_string(testing::refused_port());
  if (c.browser == BrowserKind::kExitsAtOnce) {
    how.browser = (home.path() / "browser").string();
    testing::write_script(how.browser, "exit 3");
  }

  const ProcessResult result = testing::run_launcher(how);

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, c.printed);
  const auto data_dir = testing::data_directory(home.path(), c.profile);
  EXPECT_EQ(sequence_of(testing::launcher_log_lines(data_dir)), c.log);
  // Nothing but the log is left in the data directory.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    EXPECT_EQ(entry.path().filename(), "ketrona_launcher.log");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LauncherUnderFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.name); });

// An image served slowly, so that the launcher is sure to end while it is coming in.
class SlowImageService {
 public:
  static constexpr std::size_t kPiece = std::size_t{16} * 1024;
  static constexpr std::size_t kSize = std::size_t{64} * 1024 * 1024;

  SlowImageService() {
    testing::serve_panel(server.routes(),
                         {.downloads = 200, .downloads_body = R"({"version": "3", "linux": "/image.deb"})"});
    server.routes().Get("/image.deb", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kSize, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 if (finished) return false;
                                 std::this_thread::sleep_for(20ms);
                                 const std::string piece(kPiece, 'i');
                                 if (!sink.write(piece.data(), piece.size())) return false;
                                 sent += piece.size();
                                 return true;
                               });
    });
    server.start();
  }
  ~SlowImageService() { finished = true; }
  SlowImageService(const SlowImageService&) = delete;
  SlowImageService& operator=(const SlowImageService&) = delete;

  std::atomic<bool> finished{false};
  std::atomic<std::size_t> sent{0};
  LocalHttpsServer server;  // last: stopped before the flags it reads are gone
};

TEST(LauncherShutdown, EndingDuringAnImageDownloadKeepsThePartialFileAndOpensNothing) {
  TempDir home;
  TempDir tools;
  const auto opened = home.path() / "xdg-open.called";
  testing::write_script((tools.path() / "xdg-open").string(), "touch '" + opened.string() + "'");
  // The app window stays open until the test closes it; closing it ends the launcher, as Quit would
  // without a tray.
  const auto close_window = home.path() / "close-window";
  const std::string browser = (home.path() / "browser").string();
  testing::write_script(browser,
                        "for i in $(seq 600); do [ -e '" + close_window.string() + "' ] && exit 0; sleep 0.05; done");
  SlowImageService service;

  auto run = std::async(std::launch::async, [&] {
    return testing::run_launcher({.server_url = service.server.url(),
                                  .ca_file = service.server.ca_file(),
                                  .home = home.path(),
                                  .tools = tools.path(),
                                  .browser = browser});
  });
  for (int i = 0; i < 600 && service.sent < 4 * SlowImageService::kPiece; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(service.sent, 4 * SlowImageService::kPiece) << "the download never started";
  std::ofstream(close_window).put('\n');
  const ProcessResult result = run.get();

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto data_dir = testing::data_directory(home.path());
  const auto lines = testing::launcher_log_lines(data_dir);
  const auto logged = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(logged("[INFO] Update available: 2.0.2 -> 3"));
  EXPECT_TRUE(logged("[INFO] Launcher exiting."));
  EXPECT_FALSE(logged("[INFO] Update downloaded; will open installer on exit."));
  EXPECT_FALSE(logged("[INFO] Update disk image opened."));
  EXPECT_FALSE(file_exists(opened)) << "an incomplete image was handed to the installer";
  // What came in stays in the temporary file; nothing is under the image's own name.
  EXPECT_FALSE(file_exists(data_dir / "KetRona_3.deb"));
  const auto partial = data_dir / "KetRona_3.deb.part";
  ASSERT_TRUE(file_exists(partial));
  EXPECT_GT(std::filesystem::file_size(partial), 0u);
  EXPECT_LT(std::filesystem::file_size(partial), SlowImageService::kSize);
}

bool ignored_here(int signal) {
  struct sigaction action {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// The launcher run on a thread of the test, to be signalled while it runs.
class StopSignal : public ::testing::Test {
 protected:
  // An app window that stays open until it is terminated; it notes both.
  std::string open_window() {
    std::string browser = (home.path() / "browser").string();
    testing::write_script(browser, "trap \"touch '" + ended().string() + "'; exit 0\" TERM\ntouch '" +
                                       started().string() + "'\nwhile :; do sleep 0.05; done");
    return browser;
  }
  [[nodiscard]] std::filesystem::path started() const { return home.path() / "browser-started"; }
  [[nodiscard]] std::filesystem::path ended() const { return home.path() / "browser-ended"; }
  [[nodiscard]] std::filesystem::path data_dir() const { return testing::data_directory(home.path()); }

  void start(const std::string& browser) {
    run_ = std::async(std::launch::async, [this, browser] {
      return testing::run_launcher({.server_url = service.url(),
                                    .ca_file = service.ca_file(),
                                    .home = home.path(),
                                    .tools = tools.path(),
                                    .browser = browser},
                                   60s, [this](pid_t pid) { launcher_ = pid; });
    });
  }
  void send(int signal) const { ::kill(launcher_, signal); }
  ProcessResult result() { return run_.get(); }
  bool still_running() const { return run_.wait_for(0s) == std::future_status::timeout; }

  // Polls `done` until it holds, for up to 30 s.
  static bool within_30s(const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(50ms);
    return done();
  }

  TempDir home;
  TempDir tools;
  LocalHttpsServer service;
  std::atomic<pid_t> launcher_{0};

 private:
  std::future<ProcessResult> run_;
};

// Logout, kill and Ctrl-C end the launcher as Quit does: the app window is ended, "Launcher exiting."
// is logged, the status is 0. A downloaded image is not handed over: at logout nobody takes it.
TEST_F(StopSignal, ShutsDownAsQuitDoesButHandsNoImageOver) {
  const auto opened = home.path() / "xdg-open.called";
  testing::write_script((tools.path() / "xdg-open").string(), "touch '" + opened.string() + "'");
  testing::serve_panel(service.routes(),
                       {.downloads = 200, .downloads_body = R"({"version": "3", "linux": "/image.deb"})"});
  service.routes().Get("/image.deb", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  service.start();
  const std::string browser = open_window();

  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    // The launcher would keep a signal ignored that it was started with ignored.
    if (ignored_here(signal)) continue;
    std::filesystem::remove_all(data_dir());
    std::filesystem::remove(started());
    std::filesystem::remove(ended());
    start(browser);
    // Waiting on the app window, with the image downloaded; the window's trap is set once it has started.
    ASSERT_TRUE(within_30s([&] {
      if (!file_exists(started())) return false;
      const auto lines = sequence_of(testing::launcher_log_lines(data_dir()));
      return std::find(lines.begin(), lines.end(), kNoTray) != lines.end() &&
             std::find(lines.begin(), lines.end(), "[INFO] Update downloaded; will open installer on exit.") !=
                 lines.end();
    }));

    send(signal);
    const ProcessResult ran = result();
    EXPECT_FALSE(ran.timed_out) << "the app window kept it";
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    // The window is sent its termination and not waited for: its trap may still be running.
    EXPECT_TRUE(within_30s([&] { return file_exists(ended()); })) << "the app window was not ended";
    EXPECT_FALSE(file_exists(opened)) << "the image was handed over";
    EXPECT_EQ(testing::launcher_log_lines(data_dir()).back(), "[INFO] Launcher exiting.");
    EXPECT_TRUE(file_exists(data_dir() / "KetRona_3.deb")) << "the image stays for the next start";
  }
}

// A user who logs out rather than quits used to get no update at all: each start fetched the same image
// again, said nothing of it, and the signal kept it from the installer. With a release key built in,
// the next start takes the signed image in place, tells the user, and hands it over once the launcher
// ends of its own accord; what earlier runs left is cleared away first.
TEST_F(StopSignal, AfterALogoutTheNextStartTakesTheSignedImageInPlaceAndSaysSo) {
  if (ignored_here(SIGTERM)) GTEST_SKIP() << "started with SIGTERM ignored";
  const auto notified = home.path() / "notified";
  testing::write_script((tools.path() / "notify-send").string(), "echo \"$@\" >> '" + notified.string() + "'");
  const std::string opener = testing::recording_tool(tools.path(), "xdg-open");
  const auto close_window = home.path() / "close-window";
  const std::string browser = (home.path() / "browser").string();
  testing::write_script(browser,
                        "for i in $(seq 600); do [ -e '" + close_window.string() + "' ] && exit 0; sleep 0.05; done");
  const std::string image_bytes = "the image of version 3";
  Sha256Stream digest;
  digest.add(image_bytes);
  const auto key = signing::ReleaseKey::generate();
  const std::string signature = base64_encode(key.sign(image_signature_message("3", "linux", digest.finish_hex())));
  testing::serve_panel(service.routes(), {.downloads = 200,
                                          .downloads_body = R"({"version": "3", "linux": "/image.deb", )"
                                                            R"("linux_signature": ")" +
                                                            signature + R"("})"});
  std::atomic<int> fetched{0};
  service.routes().Get("/image.deb", [&](const httplib::Request&, httplib::Response& res) {
    ++fetched;
    res.set_content(image_bytes, "application/octet-stream");
  });
  service.start();
  const auto downloaded_records = [&] {
    const auto lines = testing::launcher_log_lines(data_dir());
    return std::count(lines.begin(), lines.end(), "[INFO] Update downloaded; will open installer on exit.");
  };
  const auto run = [&] {
    return std::async(std::launch::async, [&] {
      return testing::run_launcher({.server_url = service.url(),
                                    .ca_file = service.ca_file(),
                                    .home = home.path(),
                                    .tools = tools.path(),
                                    .browser = browser,
                                    .update_key = key.public_key_base64()},
                                   60s, [this](pid_t pid) { launcher_ = pid; });
    });
  };

  auto first = run();
  ASSERT_TRUE(within_30s([&] { return downloaded_records() == 1; }));
  ::kill(launcher_, SIGTERM);
  EXPECT_EQ(first.get().exit_code, 0);
  const auto image = data_dir() / "KetRona_3.deb";
  ASSERT_TRUE(file_exists(image)) << "the image stays for the next start";
  for (const std::string stale : {"KetRona_2.0.deb", "KetRona_3.deb.part"}) std::ofstream(data_dir() / stale) << "x";

  auto second = run();
  ASSERT_TRUE(within_30s([&] { return downloaded_records() == 2; }));
  std::ofstream(close_window).put('\n');
  const ProcessResult ended = second.get();

  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  EXPECT_EQ(fetched, 1);
  EXPECT_EQ(testing::recorded_args(opener), std::vector<std::string>{image.string()});
  const std::string told =
      "--app-name=Ketrona -- Ketrona Update An update was downloaded and will open when you exit.\n";
  std::ifstream notes(notified);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), told + told);
  EXPECT_FALSE(file_exists(data_dir() / "KetRona_2.0.deb"));
  EXPECT_FALSE(file_exists(data_dir() / "KetRona_3.deb.part"));
}

// During maintenance the launcher ends as it does once the user has closed the page's window, at once,
// with 0 and no line of its own; a signal closes the window first.
TEST_F(StopSignal, ClosesTheMaintenanceWindow) {
  service.routes().Get("/api/maintenance-status", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"active": true})", "application/json");
  });
  service.start();
  start(open_window());
  ASSERT_TRUE(within_30s([&] { return file_exists(started()); }));

  send(SIGTERM);
  const ProcessResult ran = result();
  EXPECT_FALSE(ran.timed_out);
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_TRUE(within_30s([&] { return file_exists(ended()); })) << "the maintenance window was not ended";
  EXPECT_EQ(testing::launcher_log_lines(data_dir()).back(), "[INFO] Opened panel in app mode.");
}

// A launcher held up by its service during start-up ends at a second signal, as the signal would end it.
TEST_F(StopSignal, ASecondOneEndsALauncherThatIsHeldUp) {
  // Nothing is served but the registration, which is held; the server's thread may outlive this body.
  const auto released = std::make_shared<std::atomic<bool>>(false);
  service.routes().Post("/api/register-token", [released](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 400 && !*released; ++i) std::this_thread::sleep_for(50ms);
    res.set_content("{}", "application/json");
  });
  service.start();
  start("");
  ASSERT_TRUE(within_30s([&] { return testing::launcher_log_lines(data_dir()).size() == 2; }));
  std::this_thread::sleep_for(200ms);  // into the registration, right after the "HWID" line

  send(SIGTERM);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(still_running()) << "the first signal waits for the shutdown";
  send(SIGTERM);
  const ProcessResult ran = result();
  *released = true;
  EXPECT_EQ(ran.signal, SIGTERM);
  EXPECT_EQ(testing::launcher_log_lines(data_dir()).back(), "[INFO] HWID ABCDEFGH\u2026MNOP");
}

}  // namespace
}  // namespace ketrona
