// ketrona-doctor as a user runs it: its command line, its answers, and the support report, which must
// hold no secret of the launcher that ran before it.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "integration/app/launcher_process.h"
#include "support/connect_proxy.h"
#include "support/https_server.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

using namespace std::chrono_literals;

const std::string kDoctor = std::string(KETRONA_TEST_BINARY_DIR) + "/tests/doctor-under-test";
constexpr const char* kDeviceId = "ABCDEFGHIJKLMNOP";

// A session without a display or a bus: what a terminal over ssh has.
EnvChanges session_in(const std::filesystem::path& home) {
  return {{"HOME", home.string()},           {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_DATA_HOME", std::nullopt},
          {"XDG_CONFIG_HOME", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"https_proxy", std::nullopt},     {"HTTPS_PROXY", std::nullopt},
          {"all_proxy", std::nullopt},       {"ALL_PROXY", std::nullopt}};
}

TEST(KetronaDoctor, AWrongUseIsToldAtOnceWithStatus2) {
  TempDir home;
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"--colour"}, "unknown argument '--colour'"},
      {{"extra"}, "unknown argument 'extra'"},
      {{"--report"}, "--report needs a FILE"},
      {{"--report="}, "--report needs a FILE"},
      {{"--report", (home.path() / "no such folder" / "report.tar.gz").string()}, "cannot write the report to"},
      {{"--json", "--report", home.path().string()}, "cannot write the report to"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kDoctor};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto result = run_program(argv, session_in(home.path()), 30s);
    EXPECT_EQ(result.exit_code, 2) << c.said;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "no check runs for a wrong use";
  }
  EXPECT_EQ(run_program({kDoctor, "--help"}, session_in(home.path()), 30s).exit_code, 0);
  const auto version = run_program({kDoctor, "--version"}, session_in(home.path()), 30s);
  EXPECT_EQ(version.out, "ketrona-doctor " + std::string(build::kAppVersion) + "\n");
}

TEST(KetronaDoctor, JsonNamesEveryCheckInOrderAndTheStatusFollowsTheFailures) {
  TempDir home;
  TempDir tools;
  LocalHttpsServer service;
  serve_panel(service.routes(), {});
  service.start();
  const auto result = run_program(
      {kDoctor, "--server", service.url(), "--ca", service.ca_file(), "--tools", tools.path().string(), "--json"},
      session_in(home.path()), 60s);
  ASSERT_FALSE(result.out.empty()) << "no answer; status " << result.exit_code << "\n" << result.err;
  const auto answer = nlohmann::json::parse(result.out);
  EXPECT_EQ(answer["version"], build::kAppVersion);
  std::vector<std::string> names;
  bool failed = false;
  for (const auto& check : answer["checks"]) {
    names.push_back(check["name"]);
    failed = failed || check["status"] == "fail";
    EXPECT_TRUE(check["status"] == "ok" || check["status"] == "warn" || check["status"] == "fail") << check;
    EXPECT_EQ(check["hint"] == "", check["status"] == "ok") << check;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"data", "log", "instance", "tray", "notifications", "browser",
                                             "login_item", "proxy", "trust", "service", "update"}));
  EXPECT_EQ(result.exit_code, failed ? 1 : 0) << result.err;
  EXPECT_EQ(answer["checks"][9]["status"], "ok") << answer["checks"][9];  // the service
}

// Secrets the launcher held while it ran: a proxy's login, a registered login token, the device
// identifier, and the build's keys. None may reach any member of the report.
TEST(KetronaDoctorReport, HoldsNoSecretOfALauncherThatRanThroughAProxyWithALogin) {
  TempDir home;
  TempDir tools;
  TempDir out;
  LocalHttpsServer service;
  std::string token;
  service.routes().Post("/api/register-token", [&token](const httplib::Request& req, httplib::Response& res) {
    token = nlohmann::json::parse(req.body).value("token", "");
    res.set_content("{}", "application/json");
  });
  serve_panel(service.routes(), {});
  service.start();
  ConnectProxy proxy({.login = "ana:s3cret pass"});
  const std::string proxy_url = "http://ana:s3cret%20pass@127.0.0.1:" + std::to_string(proxy.port());

  EnvChanges env = session_in(home.path());
  env["https_proxy"] = proxy_url;
  const auto launched = run_launcher({.server_url = service.url(),
                                      .ca_file = service.ca_file(),
                                      .home = home.path(),
                                      .tools = tools.path(),
                                      .browser = {},
                                      .env = env});
  ASSERT_EQ(launched.exit_code, 0) << launched.err;
  ASSERT_EQ(token.size(), 43u) << "no token was registered";
  ASSERT_FALSE(proxy.targets().empty()) << "the launcher did not go through the proxy";

  const auto report = out.path() / "report.tar.gz";
  const auto doctor = run_program({kDoctor, "--profile", "linux", "--server", service.url(), "--ca", service.ca_file(),
                                   "--hwid", kDeviceId, "--tools", tools.path().string(), "--report", report.string()},
                                  env, 60s);
  ASSERT_NE(doctor.exit_code, 2) << doctor.err;
  ASSERT_NE(doctor.out.find("Support report written to " + report.string()), std::string::npos)
      << doctor.out << "status " << doctor.exit_code << "\n"
      << doctor.err;

  const auto listing = run_program({installed("tar"), "-tvzf", report.string()}, {}, 30s);
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  for (const char* member : {"checks.txt", "checks.json", "log.txt", "system.txt"}) {
    EXPECT_NE(listing.out.find("-rw------- 0/0"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("ketrona-report/" + std::string(member)), std::string::npos) << listing.out;
  }
  ASSERT_EQ(run_program({installed("tar"), "-xzf", report.string(), "-C", out.path().string()}, {}, 30s).exit_code, 0);
  std::map<std::string, std::string> members;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out.path() / "ketrona-report")) {
    members[entry.path().filename().string()] = read_file(entry.path());
  }
  ASSERT_EQ(members.size(), 4u);

  // What support needs is there: the route without its login, the log decoded, the device masked.
  EXPECT_NE(members["checks.txt"].find("through http://127.0.0.1:" + std::to_string(proxy.port()) +
                                       ", from the environment; with a login, not shown"),
            std::string::npos)
      << members["checks.txt"];
  EXPECT_NE(members["log.txt"].find("[INFO] Token registered OK."), std::string::npos) << members["log.txt"];
  EXPECT_NE(members["system.txt"].find("device:       ABCDEFGH\u2026MNOP"), std::string::npos) << members["system.txt"];

  const std::string log_key(build::kLogKeyHex);
  std::string log_key_upper = log_key;
  for (char& c : log_key_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::map<std::string, std::string> secrets = {
      {"login token", token},
      {"device identifier", kDeviceId},
      {"proxy login", "ana:s3cret"},
      {"proxy login as written", "ana:s3cret%20pass"},
      {"proxy password", "s3cret pass"},
      {"proxy password as written", "s3cret%20pass"},
      {"HMAC key", std::string(build::kHmacKey)},
      {"log key", log_key},
      {"log key in capitals", log_key_upper},
  };
  for (const auto& [member, text] : members) {
    for (const auto& [what, secret] : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << what << " in " << member;
  }
}

}  // namespace
}  // namespace ketrona::testing
