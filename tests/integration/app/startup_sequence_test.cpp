// The start-up sequence as a real process: temporary home, local service, stand-in tools.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "build_config.h"
#include "support/file_modes.h"
#include "support/https_server.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::permission_bits;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tools());
    // The app-mode browser records how it was started and which descriptors it got, then ends.
    testing::write_script(browser(), "echo \"$@\" >> '" + (home.path() / "browser.argv").string() +
                                         "'\nls -l /dev/fd/ > '" + (home.path() / "browser.fds").string() + "'");
    server.routes().Get("/api/maintenance-status", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.status = maintenance_status;
      res.set_content(maintenance_body, "application/json");
    });
    server.routes().Post("/api/register-token", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    server.routes().Get("/api/launcher/poll", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"notifications": []})", "application/json");
    });
    server.start();
  }

  void answer_maintenance(int status, std::string body) {
    std::lock_guard lock(mutex);
    maintenance_status = status;
    maintenance_body = std::move(body);
  }

  [[nodiscard]] std::filesystem::path tools() const { return home.path() / "tools"; }
  [[nodiscard]] std::string browser() const { return (home.path() / "tools" / "browser").string(); }
  [[nodiscard]] std::filesystem::path log_file() const {
    return home.path() / ".local" / "share" / "Ketrona" / "ketrona_launcher.log";
  }

  ProcessResult launch(const std::string& device_id = "ABCDEFGHIJKLMNOP") {
    return testing::run_program(
        {std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test", "--profile", "linux", "--server",
         server.url(), "--ca", server.ca_file(), "--port", std::to_string(port), "--hwid", device_id, "--tools",
         tools().string(), "--browser", browser()},
        {{"HOME", home.path().string()},
         {"DISPLAY", std::nullopt},
         {"WAYLAND_DISPLAY", std::nullopt},
         {"XDG_DATA_HOME", std::nullopt},
         {"XDG_CONFIG_HOME", std::nullopt}},
        60s);
  }

  [[nodiscard]] std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : testing::read_log_entries(log_file(), parse_log_key(build::kLogKeyHex))) {
      lines.push_back(entry.substr(22));
    }
    return lines;
  }

  TempDir home;
  std::uint16_t port = testing::unused_loopback_port();
  std::mutex mutex;
  int maintenance_status = 200;
  std::string maintenance_body = R"({"active": false})";
  // Last, so it is destroyed first: its threads may still be answering with the members above.
  LocalHttpsServer server;
};

TEST_F(Startup, SecondInstanceLogsAndLeavesQuietly) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  const ProcessResult result = launch();
  ::close(holder);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[INFO] Ketrona Linux launcher 2.0.2 starting.",
                                                   "[INFO] Another instance is already running \u2014 exiting."}));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "browser.argv"));
}

struct MaintenanceCase {
  int status;
  const char* body;
  bool gate_closed;
};

TEST_F(Startup, MaintenanceGateFollowsTheAnswer) {
  const MaintenanceCase cases[] = {
      {200, R"({"active": true})", true},
      {200, R"({"active": "false"})", true},
      {200, R"({"active": true, "privileged": true})", false},
      {200, R"({"active": false})", false},
      {200, R"({})", false},
      {503, R"({"active": true})", false},
      {200, "not json", false},
      {200, R"([{"active": true}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    std::filesystem::remove(log_file());
    std::filesystem::remove(home.path() / "browser.argv");
    answer_maintenance(c.status, c.body);

    const ProcessResult result = launch();
    EXPECT_EQ(result.exit_code, 0);
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[INFO] Ketrona Linux launcher 2.0.2 starting.");
    EXPECT_EQ(contains(lines, "[INFO] HWID ABCDEFGH\u2026MNOP"), !c.gate_closed);
    EXPECT_EQ(contains(lines, "[INFO] Launcher exiting."), !c.gate_closed);
    if (c.gate_closed) {
      EXPECT_TRUE(contains(lines, "[INFO] Opened panel in app mode."));
      EXPECT_EQ(read_file(home.path() / "browser.argv").substr(0, 6 + server.url().size() + 12),
                "--app=" + server.url() + "/maintenance");
    }
  }
}

TEST_F(Startup, DeviceIdentifierIsMaskedInTheLog) {
  for (const auto& [device_id, shown] :
       {std::pair{"ABCDEFGHIJKLMNOP", "ABCDEFGH\u2026MNOP"}, std::pair{"ABCDEFGHIJ", "ABCDEFGH\u2026GHIJ"}}) {
    std::filesystem::remove(log_file());
    EXPECT_EQ(launch(device_id).exit_code, 0);
    EXPECT_TRUE(contains(log_lines(), std::string("[INFO] HWID ") + shown)) << device_id;
  }
}

TEST_F(Startup, NoDeviceIdentifierShowsTheDeviceErrorAndEndsWithOne) {
  const ProcessResult result = launch("");
  EXPECT_EQ(result.exit_code, 1);
  // Without a display the dialog falls back to standard output, unescaped.
  EXPECT_EQ(result.out, "Ketrona \u2014 Device Error: Unable to identify this device.\n\nPlease contact support.\n");
  const auto lines = log_lines();
  EXPECT_EQ(lines, std::vector<std::string>{"[INFO] Ketrona Linux launcher 2.0.2 starting."});
}

TEST_F(Startup, TheGuardSocketDoesNotReachTheBrowser) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux names a descriptor's socket in /dev/fd; posix_spawner_test checks every system";
#endif
  answer_maintenance(200, R"({"active": true})");
  ASSERT_EQ(launch().exit_code, 0);
  const std::string fds = read_file(home.path() / "browser.fds");
  ASSERT_FALSE(fds.empty());
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

// Under the usual umask the data directory and the log are the user's alone, whether this start makes
// them or an earlier version left them open to everyone; the shared folders above keep the usual mode.
TEST_F(Startup, TheDataDirectoryAndTheLogAreTheUsersAlone) {
  const testing::ScopedUmask umask(022);
  const auto data = log_file().parent_path();
  ASSERT_EQ(launch().exit_code, 0);
  EXPECT_EQ(permission_bits(data), "0700");
  EXPECT_EQ(permission_bits(log_file()), "0600");
  EXPECT_EQ(permission_bits(data.parent_path()), "0755");

  std::filesystem::permissions(data, std::filesystem::perms(0755));
  std::filesystem::permissions(log_file(), std::filesystem::perms(0644));
  ASSERT_EQ(launch().exit_code, 0);
  EXPECT_EQ(permission_bits(data), "0700");
  EXPECT_EQ(permission_bits(log_file()), "0600");
}

TEST(StartupSetUp, NoDataDirectoryEndsWithOneBeforeAnythingIsLogged) {
  TempDir home;
  std::ofstream(home.path() / ".local") << "a file where a directory belongs";
  std::ofstream(home.path() / ".ketrona") << "a file where a directory belongs";
  const ProcessResult result = testing::run_program(
      {std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test", "--profile", "linux", "--port", "0"},
      {{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}}, 30s);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot create a data directory"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace ketrona
