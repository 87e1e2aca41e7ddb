// Panel session launch against local HTTPS servers that accept, reject or fail on purpose.
#include "service/session_launch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "service/login_token.h"
#include "support/https_server.h"
#include "support/misbehaving_server.h"
#include "support/test_launcher.h"
#include "support/user_texts.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::kTimedOutAlert;
using testing::kUnreachableAlert;
using testing::LocalHttpsServer;
using testing::TestLauncher;

// Passed explicitly only where a server may stay silent, so that case times out quickly.
constexpr auto kTestTimeout = 1s;
// The token is appended directly after "t=" with nothing else in the query.
constexpr std::string_view kLoginPath = "/modules/login?t=";

// Exact alert text as it reaches the launcher's output, including the trailing newline.
const std::string kServerError =
    "Ketrona \u2014 Server Error: Unable to start Ketrona.\n\nPlease check your internet connection and try again.\n";
const std::string kDeviceError =
    "Ketrona \u2014 Device Error: Unable to identify this device.\n\nPlease contact support.\n";

// A registration endpoint that answers with a chosen status and keeps every body it was sent.
class RegistrationServer {
 public:
  // Defaults to 200, the only status the launch accepts.
  explicit RegistrationServer(int status = 200) : status_(status) {
    server_.routes().Post("/api/register-token", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's thread while the test reads bodies, so both sides take
      // the lock.
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      res.status = status_;
      // A 204 answer is sent without a body.
      if (status_ != 204) res.set_content(R"({"ok": true})", "application/json");
    });
    server_.start();
  }

  // Returns a copy taken under the lock, so callers never see the vector change.
  [[nodiscard]] std::vector<std::string> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  [[nodiscard]] std::string url() const { return server_.url(); }
  [[nodiscard]] std::string ca_file() const { return server_.ca_file(); }

 private:
  LocalHttpsServer server_;
  // Mutable so the const bodies() can still lock it.
  mutable std::mutex mutex_;
  int status_;
  std::vector<std::string> bodies_;
};

// A launcher whose dialogs cannot be shown, so each alert lands on its standard output as "title: body".
std::unique_ptr<TestLauncher> launcher_for(const std::string& url, const std::string& ca_file = "",
                                           bool plain_http = false) {
  auto launcher = std::make_unique<TestLauncher>(
      testing::TestLauncherOptions{.server_url = url, .ca_file = ca_file, .plain_http = plain_http});
  // Refusing to start osascript is what makes alerts fall back to standard output.
  launcher->spawner.fail_to_start("osascript");
  return launcher;
}

// The URLs handed to the system's open tool (no app-mode browser exists on the test machine's macOS paths).
std::vector<std::string> opened_urls(const TestLauncher& launcher) {
  std::vector<std::string> urls;
  for (const auto& argv : launcher.spawner.argvs()) {
    // Keeps only two-element commands run through the profile's open tool; anything else the
    // spawner started is ignored.
    if (argv.size() == 2 && argv[0] == launcher.profile.open_tool) urls.push_back(argv[1]);
  }
  return urls;
}

TEST(LaunchPanel, RegistersASignedTokenThenOpensTheLoginPageWithIt) {
  RegistrationServer server;
  auto launcher = launcher_for(server.url(), server.ca_file());

  // Two launches on one launcher show that each one registers its own token.
  EXPECT_TRUE(launch_panel(launcher->ctx));
  EXPECT_TRUE(launch_panel(launcher->ctx));

  const auto bodies = server.bodies();
  const auto urls = opened_urls(*launcher);
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(urls.size(), 2u);
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // ordered_json keeps the fields in the order they were sent, so the names check below tests
    // that order rather than a sorted one.
    const auto body = nlohmann::ordered_json::parse(bodies[i]);
    std::vector<std::string> names;
    for (const auto& [name, value] : body.items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"token", "app_version", "machine_id", "platform", "sig"}));

    const std::string token = body["token"];
    EXPECT_TRUE(has_login_token_form(token)) << token;
    EXPECT_EQ(body["app_version"], launcher->settings.app_version);
    EXPECT_EQ(body["machine_id"], "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(body["platform"], "mac");
    // The signature is recomputed from the same key, token, identifier and version and must match
    // byte for byte.
    EXPECT_EQ(body["sig"],
              sign_token(launcher->settings.hmac_key, token, "ABCDEFGHIJKLMNOP", launcher->settings.app_version));
    // Each page carries the token registered just before it.
    EXPECT_EQ(urls[i], server.url() + std::string(kLoginPath) + token);
    tokens.push_back(token);
  }
  // A second launch must not reuse the first token.
  EXPECT_NE(tokens[0], tokens[1]);

  const auto lines = launcher->log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[INFO] Token registered OK."), 2);
  for (const auto& line : lines) {
    // No log line may contain a token.
    for (const auto& token : tokens) EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
  // Success shows no alert at all.
  EXPECT_EQ(launcher->out.str(), "");
  // The identifier obtained during launch is kept in the shared state.
  EXPECT_EQ(launcher->state.device_id.load(), "ABCDEFGHIJKLMNOP");
}

TEST(LaunchPanel, AnyStatusButExactly200IsARejection) {
  // 201 and 204 are rejected like 403 and 500, despite being success codes.
  for (const int status : {201, 204, 403, 500}) {
    RegistrationServer server(status);
    auto launcher = launcher_for(server.url(), server.ca_file());

    EXPECT_FALSE(launch_panel(launcher->ctx)) << status;
    // Exactly one registration attempt; a rejection is not retried.
    EXPECT_EQ(server.bodies().size(), 1u);
    EXPECT_EQ(launcher->log_lines(),
              std::vector<std::string>{"[ERROR] Server rejected token: HTTP " + std::to_string(status)});
    // A rejection both logs its status and shows the generic server alert.
    EXPECT_EQ(launcher->out.str(), kServerError) << status;
    EXPECT_TRUE(opened_urls(*launcher).empty()) << status;
  }
}

TEST(LaunchPanel, EachKindOfFailedConnectionHasItsOwnAlertAndNoLogLine) {
  // Even with its own CA file passed, this server's certificate fails verification and ends as
  // unreachable.
  LocalHttpsServer untrusted(LocalHttpsServer::Certificate::kUntrusted);
  untrusted.start();
  // A listener that never accepts, so the connection cannot complete.
  testing::UnacceptingListener unaccepting;
  testing::MisbehavingServer silent("", testing::MisbehavingServer::Ending::kStaySilent);
  struct Case {
    std::string what;
    std::string url;
    std::string ca_file;
    std::string alert;
  };
  // Only the silent server yields the timed-out alert; the other three failures share the
  // unreachable alert.
  const Case cases[] = {
      {"certificate that does not verify", untrusted.url(), untrusted.ca_file(), kUnreachableAlert},
      {"refused connection", "https://127.0.0.1:" + std::to_string(testing::refused_port()), "", kUnreachableAlert},
      {"connection that cannot complete", unaccepting.url(), "", kUnreachableAlert},
      {"connected, then silence", silent.url("http"), "", kTimedOutAlert},
  };
  for (const auto& c : cases) {
    // Plain http lets the raw server stay silent after the request instead of during the handshake.
    auto launcher = launcher_for(c.url, c.ca_file, true);
    EXPECT_FALSE(launch_panel(launcher->ctx, kTestTimeout)) << c.what;
    EXPECT_EQ(launcher->out.str(), c.alert) << c.what;
    // Unlike a rejection, none of these connection failures writes a log line.
    EXPECT_TRUE(launcher->log_lines().empty()) << c.what;
    EXPECT_TRUE(opened_urls(*launcher).empty()) << c.what;
  }
}

TEST(LaunchPanel, WithoutADeviceIdentifierMakesNoRequest) {
  RegistrationServer server;
  auto launcher = launcher_for(server.url(), server.ca_file());
  // An empty identifier stops the launch with the device alert before any request is made.
  launcher->device_id = "";

  EXPECT_FALSE(launch_panel(launcher->ctx));
  EXPECT_TRUE(server.bodies().empty());
  EXPECT_EQ(launcher->out.str(), kDeviceError);
  EXPECT_TRUE(launcher->log_lines().empty());
}

TEST(LaunchPanel, KeepsAnIdentifierAlreadyObtained) {
  RegistrationServer server;
  auto launcher = launcher_for(server.url(), server.ca_file());
  // An identifier already in the state is reused and sent as machine_id.
  launcher->state.device_id.store("0123456789abcdef");
  launcher->device_id = "";  // would fail the launch if it were asked

  EXPECT_TRUE(launch_panel(launcher->ctx));
  ASSERT_EQ(server.bodies().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(server.bodies()[0])["machine_id"], "0123456789abcdef");
}

TEST(OpenPanel, SaysSoWhenTheWindowIsStillOpenAndLaunchesAnyway) {
  RegistrationServer server;
  // One server for both cases, so its bodies accumulate across iterations.
  for (const bool still_open : {true, false}) {
    auto launcher = launcher_for(server.url(), server.ca_file());
    // A hanging child stands for a browser window that is still running; an exited one for a
    // closed window.
    const auto behaviour = still_open ? testing::FakeChild::Behaviour::kHangs : testing::FakeChild::Behaviour::kExits;
    launcher->state.browser_process.store(std::make_shared<testing::FakeChild>(behaviour, 0));

    open_panel(launcher->ctx);

    const auto lines = launcher->log_lines();
    ASSERT_FALSE(lines.empty());
    // The "already open" notice appears only when the previous browser process is still running.
    const bool said_open = lines.front() == "[INFO] Panel already open; opening a fresh session.";
    EXPECT_EQ(said_open, still_open);
    // Registration is logged right after the notice, or first when there is none.
    EXPECT_EQ(lines[still_open ? 1 : 0], "[INFO] Token registered OK.");
    EXPECT_EQ(opened_urls(*launcher).size(), 1u);
  }
  // The launch registers a token in both cases, even when the window was still open.
  EXPECT_EQ(server.bodies().size(), 2u);
}

}  // namespace
}  // namespace ketrona
