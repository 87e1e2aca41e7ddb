// The local panel service as a process: the launcher's own code registers, signs in and polls against it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "core/panel_api.h"
#include "ketrona-sign/release_key.h"
#include "service/login_token.h"
#include "service/notification_poller.h"
#include "service/session_launch.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"
#include "update/image_signature.h"
#include "update/update_check.h"

extern char** environ;

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::TestLauncher;

const std::string kPanelDev = std::string(KETRONA_TEST_BINARY_DIR) + "/tools/panel-dev/panel-dev";
constexpr std::string_view kHwid = "ABCDEFGHIJKLMNOP";  // TestLauncher's device

// panel-dev on a free loopback port with a state directory of its own; stopped (by its pid) at the end.
class PanelDev {
 public:
  // state_dir_mode: the state directory is made beforehand with this mode; else panel-dev makes it.
  explicit PanelDev(std::vector<std::string> extra_options = {},
                    std::optional<std::filesystem::perms> state_dir_mode = std::nullopt) {
    if (!std::filesystem::exists(kPanelDev)) throw std::runtime_error("build the panel-dev target first");
    if (state_dir_mode) {
      std::filesystem::create_directory(state_dir());
      std::filesystem::permissions(state_dir(), *state_dir_mode);
    }
    std::vector<std::string> args = {kPanelDev, "--listen", "127.0.0.1:0", "--state-dir", state_dir().string()};
    args.insert(args.end(), extra_options.begin(), extra_options.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int error = posix_spawn(&pid_, kPanelDev.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start panel-dev");

    const std::regex listening("listening on (https://127\\.0\\.0\\.1:[0-9]+)");
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
      std::smatch match;
      const std::string out = output();
      if (std::regex_search(out, match, listening)) {
        url_ = match[1];
        return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(20ms);
    }
    stop();
    throw std::runtime_error("panel-dev did not start: " + output());
  }
  ~PanelDev() { stop(); }
  PanelDev(const PanelDev&) = delete;
  PanelDev& operator=(const PanelDev&) = delete;

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] std::filesystem::path state_dir() const { return dir_.path() / "state"; }
  [[nodiscard]] std::string ca_file() const { return (state_dir() / "ca.pem").string(); }
  [[nodiscard]] std::string output() const { return read_file(output_file()); }

  // One of the admin subcommands against this service.
  testing::ProcessResult admin(const std::string& command, std::vector<std::string> options = {}) const {
    std::vector<std::string> argv = {kPanelDev,     command,
                                     "--listen",    url_.substr(std::string_view("https://").size()),
                                     "--state-dir", state_dir().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    return testing::run_program(argv, {}, 20s);
  }

  [[nodiscard]] std::vector<nlohmann::json> events() const {
    const auto result = admin("events");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<nlohmann::json> events;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
    return events;
  }

  // A launcher whose service is this panel-dev.
  [[nodiscard]] std::unique_ptr<TestLauncher> launcher() const {
    return std::make_unique<TestLauncher>(testing::TestLauncherOptions{.server_url = url_, .ca_file = ca_file()});
  }

 private:
  [[nodiscard]] std::filesystem::path output_file() const { return dir_.path() / "panel-dev.out"; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (auto waited = 0ms; waited < 5s; waited += 10ms) {
      if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  TempDir dir_;
  pid_t pid_ = -1;
  std::string url_;
};

std::vector<nlohmann::json> events_named(const std::vector<nlohmann::json>& events, std::string_view name) {
  std::vector<nlohmann::json> found;
  for (const auto& e : events) {
    if (e.value("event", "") == name) found.push_back(e);
  }
  return found;
}

std::string login_url_opened(const TestLauncher& launcher) {
  for (const auto& argv : launcher.spawner.argvs()) {
    for (const auto& arg : argv) {
      if (arg.find(kLoginPagePath) != std::string::npos) return arg;
    }
  }
  return "";
}

TEST(PanelDev, AcceptsTheLauncherRegistrationAndSignsInOnce) {
  PanelDev panel;
  auto launcher = panel.launcher();
  ASSERT_TRUE(launch_panel(launcher->ctx));
  const std::string url = login_url_opened(*launcher);
  ASSERT_EQ(url.rfind(panel.url() + kLoginPagePath, 0), 0u) << url;
  const std::string token = url.substr(url.find("?t=") + 3);

  const auto page = launcher->http.get(url, {}, 5s);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Signed in"), std::string::npos);
  EXPECT_NE(page.body.find("ABCDEFGH\u2026MNOP"), std::string::npos);
  EXPECT_NE(page.body.find(launcher->settings.app_version), std::string::npos);
  EXPECT_EQ(launcher->http.get(url, {}, 5s).status, 403);  // one sign-in per token
  EXPECT_EQ(launcher->http.get(panel.url() + kLoginPagePath + make_login_token(), {}, 5s).status, 403);

  const auto events = panel.events();
  const auto registered = events_named(events, "token-registered");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0]["signature"], "valid");
  EXPECT_EQ(registered[0]["device"], "ABCDEFGH\u2026MNOP");
  EXPECT_EQ(events_named(events, "login-ok").size(), 1u);
  const auto refused = events_named(events, "login-refused");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0]["reason"], "reused");
  EXPECT_EQ(refused[1]["reason"], "unknown");

  // Neither the whole token nor the whole device identifier is written anywhere.
  for (const std::string& text : {panel.output(), panel.admin("events").out}) {
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find(token.substr(0, 7)), std::string::npos);
    EXPECT_EQ(text.find(kHwid), std::string::npos);
  }
}

TEST(PanelDev, RefusesForgedAndMalformedRegistrations) {
  PanelDev panel;
  auto launcher = panel.launcher();
  const std::string token = make_login_token();
  const std::string version = launcher->settings.app_version;
  const auto body = [&](const nlohmann::ordered_json& changes) {
    nlohmann::ordered_json b = {{"token", token},
                                {"app_version", version},
                                {"machine_id", kHwid},
                                {"platform", "linux"},
                                {"sig", sign_token(launcher->settings.hmac_key, token, kHwid, version)}};
    for (const auto& [name, value] : changes.items()) {
      if (value.is_null()) b.erase(name);
      else b[name] = value;
    }
    return b.dump();
  };
  const std::string other_key(48, 'f');
  struct Case {
    std::string what;
    std::string body;
    long status;
  };
  const Case cases[] = {
      {"signed with another key", body({{"sig", sign_token(other_key, token, kHwid, version)}}), 403},
      {"signature over another version", body({{"app_version", "9.9.9"}}), 403},
      {"signature in upper case",
       body({{"sig",
              [&] {
                std::string sig = sign_token(launcher->settings.hmac_key, token, kHwid, version);
                for (char& c : sig) c = static_cast<char>(std::toupper(c));
                return sig;
              }()}}),
       403},
      {"empty signature", body({{"sig", ""}}), 403},
      {"token too short", body({{"token", token.substr(1)}}), 400},
      {"token not URL-safe", body({{"token", "+" + token.substr(1)}}), 400},
      {"member not text", body({{"machine_id", 12345}}), 400},
      {"member missing", body({{"platform", nullptr}}), 400},
      {"not JSON", "token=abc", 400},
      {"a JSON list", "[]", 400},
      {"valid", body({}), 200},
      {"the same token again", body({}), 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher->http.post_json(panel.url() + kRegisterTokenPath, c.body, 5s).status, c.status) << c.what;
  }
  const auto refused = events_named(panel.events(), "token-refused");
  ASSERT_EQ(refused.size(), std::size(cases) - 1);
  EXPECT_EQ(refused.front()["reason"], "signature does not match");
  EXPECT_EQ(refused.back()["reason"], "token already registered");
}

TEST(PanelDev, AnExpiredTokenNoLongerSignsIn) {
  PanelDev panel({"--token-ttl", "0"});
  auto launcher = panel.launcher();
  ASSERT_TRUE(launch_panel(launcher->ctx));
  EXPECT_EQ(launcher->http.get(login_url_opened(*launcher), {}, 5s).status, 403);
  const auto refused = events_named(panel.events(), "login-refused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["reason"], "expired");
}

TEST(PanelDev, DeliversQueuedNotificationsToTheirDevices) {
  PanelDev panel;
  ASSERT_EQ(panel.admin("notify", {"--title", "Welcome", "--body", "Hello, every device"}).exit_code, 0);
  ASSERT_EQ(panel.admin("notify", {"--hwid", "SOMEONEELSE00000", "--title", "Not for you"}).exit_code, 0);
  ASSERT_EQ(panel.admin("notify", {"--hwid", std::string(kHwid), "--title", "Yours", "--body", "Just you"}).exit_code,
            0);

  auto launcher = panel.launcher();
  launcher->state.device_id.store(std::string(kHwid));
  std::vector<std::pair<std::string, std::string>> shown;
  const ShowNotification show = [&](const std::string& body, const std::string& title) {
    shown.emplace_back(title, body);
  };
  poll_once(launcher->ctx, show, 5s);
  poll_once(launcher->ctx, show, 5s);  // nothing newer the second time

  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"Welcome", "Hello, every device"},
                                                                     {"Yours", "Just you"}}));
  EXPECT_EQ(launcher->state.since_id.load().text(), "3");
  EXPECT_TRUE(launcher->state.server_online.load());
  const auto polls = events_named(panel.events(), "poll");
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0]["delivered"], nlohmann::json::array({1, 3}));
  EXPECT_EQ(polls[1]["since_id"], 3);
  EXPECT_EQ(polls[1]["delivered"], nlohmann::json::array());
}

TEST(PanelDev, ReportsMaintenanceAndOffersAnUpdate) {
  PanelDev panel;
  auto launcher = panel.launcher();
  const auto get = [&](const std::string& path) { return launcher->http.get(panel.url() + path, {}, 5s); };

  EXPECT_EQ(nlohmann::json::parse(get(kMaintenanceStatusPath).body),
            nlohmann::json::parse(R"({"active": false, "privileged": false})"));
  ASSERT_EQ(panel.admin("maintenance", {"--active", "true"}).exit_code, 0);
  EXPECT_EQ(nlohmann::json::parse(get(kMaintenanceStatusPath).body),
            nlohmann::json::parse(R"({"active": true, "privileged": false})"));
  ASSERT_EQ(panel.admin("maintenance", {"--active", "\"false\"", "--privileged", "1"}).exit_code, 0);
  EXPECT_EQ(nlohmann::json::parse(get(kMaintenanceStatusPath).body),
            nlohmann::json::parse(R"({"active": "false", "privileged": 1})"));
  EXPECT_EQ(get(kMaintenancePagePath).status, 200);

  EXPECT_EQ(get(kDownloadsPath).status, 404);
  TempDir files;
  const auto image = files.path() / "KetRona_9.0.0.deb";
  std::ofstream(image, std::ios::binary) << std::string("\x00\x01image bytes", 13);
  ASSERT_EQ(panel.admin("offer-update", {"--version", "9.0.0", "--file", image.string()}).exit_code, 0);
  const auto offer = nlohmann::json::parse(get(kDownloadsPath).body);
  EXPECT_EQ(offer["version"], "9.0.0");
  EXPECT_EQ(offer["linux"], "/downloads/KetRona_9.0.0.deb");
  EXPECT_EQ(offer["mac"], offer["linux"]);
  EXPECT_EQ(get(offer["linux"].get<std::string>()).body, read_file(image));
  EXPECT_EQ(get("/downloads/other.deb").status, 404);
  EXPECT_NE(
      panel.admin("offer-update", {"--version", "9.0.1", "--file", (files.path() / "missing").string()}).exit_code, 0);
}

TEST(PanelDev, SignsTheOfferedImageForEachPlatformWithAReleaseKey) {
  PanelDev panel;
  TempDir files;
  const auto key = signing::ReleaseKey::generate();
  const auto key_file = files.path() / "release-key.pem";
  signing::write_private_file(key_file, key.private_key_pem());
  const auto image = files.path() / "KetRona_9.0.0.dmg";
  std::ofstream(image, std::ios::binary) << "signed image bytes";
  const std::string digest = signing::file_sha256_hex(image);

  const struct {
    std::vector<std::string> options;
    std::string signed_version;  // "" for an unsigned offer
  } offers[] = {
      {{"--key", key_file.string()}, "9.0.0"},
      {{"--key", key_file.string(), "--signed-version", "8.9.9"}, "8.9.9"},  // a re-offered old release
      {{}, ""},
  };
  for (const auto& offer : offers) {
    std::vector<std::string> options = {"--version", "9.0.0", "--file", image.string()};
    options.insert(options.end(), offer.options.begin(), offer.options.end());
    ASSERT_EQ(panel.admin("offer-update", options).exit_code, 0);
    auto launcher = panel.launcher();
    const auto answer = nlohmann::json::parse(launcher->http.get(panel.url() + kDownloadsPath, {}, 5s).body);
    for (const std::string platform : {"mac", "linux"}) {
      const auto member = answer.find(platform + "_signature");
      ASSERT_EQ(member != answer.end(), !offer.signed_version.empty()) << answer;
      if (member == answer.end()) continue;
      EXPECT_TRUE(verify_image_signature(key.public_key_base64(),
                                         image_signature_message(offer.signed_version, platform, digest),
                                         decode_image_signature(member->get<std::string>()).value_or("")))
          << platform;
    }

    // A launcher with the release key built in takes only the rightly signed one.
    launcher->settings.app_version = "2.0.2";
    launcher->settings.update_public_key = key.public_key_base64();
    check_update(launcher->ctx, {.query = 5s, .image = 5s});
    EXPECT_EQ(launcher->state.pending_update.load().has_value(), offer.signed_version == "9.0.0")
        << ::testing::PrintToString(offer.options);
  }
}

TEST(PanelDev, AdminNeedsTheTokenFromTheStateDirectory) {
  PanelDev panel;
  const auto token_file = panel.state_dir() / "admin-token";
  EXPECT_EQ(std::filesystem::status(token_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto launcher = panel.launcher();
  EXPECT_EQ(launcher->http.get(panel.url() + "/admin/events", {}, 5s).status, 401);
  EXPECT_EQ(launcher->http.post_json(panel.url() + "/admin/notify", R"({"title": "spoofed"})", 5s).status, 401);

  std::ofstream(token_file) << "wrong";
  const auto refused = panel.admin("events");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.err;
}

std::filesystem::perms permissions_of(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// Whoever can change the state directory decides which CA every client trusts.
TEST(PanelDev, KeepsItsStateDirectoryToItsOwner) {
  using std::filesystem::perms;
  {
    const PanelDev panel;
    EXPECT_EQ(permissions_of(panel.state_dir()), perms::owner_all);
  }
  {
    // As the end-to-end tests make it: others may pass through to read the CA.
    const PanelDev panel({}, perms::owner_all | perms::group_exec | perms::others_exec);
    EXPECT_EQ(permissions_of(panel.state_dir()), perms::owner_all | perms::group_exec | perms::others_exec);
  }

  const TempDir dir;
  const auto state = dir.path() / "state";
  const auto serve = [&] {
    return testing::run_program({kPanelDev, "--listen", "127.0.0.1:0", "--state-dir", state.string()}, {}, 10s);
  };
  const auto notify = [&] {
    return testing::run_program(
        {kPanelDev, "notify", "--title", "x", "--listen", "127.0.0.1:9", "--state-dir", state.string()}, {}, 10s);
  };
  std::filesystem::create_directory(state);
  for (const perms writable : {perms::owner_all | perms::group_all, perms::owner_all | perms::others_write,
                               perms::owner_all | perms::group_write | perms::others_exec, perms::all}) {
    std::filesystem::permissions(state, writable);
    for (const auto& result : {serve(), notify()}) {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.err.find("its group or others may write to it"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(state / "ca.pem"));
  }

  if (::geteuid() != 0) return;  // only root can give a directory away
  std::filesystem::permissions(state, perms::owner_all);
  ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
  const auto result = serve();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("it belongs to another user"), std::string::npos) << result.err;
}

TEST(PanelDev, CommandLine) {
  const auto help = testing::run_program({kPanelDev, "--help"}, {}, 10s);
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"notify", "maintenance", "offer-update", "events", "--listen", "--state-dir"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus", "x"},
        {"notify"},
        {"--listen", "nowhere"},
        {"offer-update", "--version", "1"},
        {"offer-update", "--version", "1", "--file", "x", "--signed-version", "2"},
        {"notify", "--title", "x", "--key", "k.pem"},
        {"--title", "x"}}) {
    std::vector<std::string> argv = {kPanelDev};
    argv.insert(argv.end(), bad.begin(), bad.end());
    EXPECT_EQ(testing::run_program(argv, {}, 10s).exit_code, 64) << bad.front();
  }
}

}  // namespace
}  // namespace ketrona
