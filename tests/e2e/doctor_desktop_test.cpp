// ketrona-doctor on the virtual desktops of the launcher's own end-to-end tests, as the desktop user:
// the tray hosts it finds (trayer, xfce4-panel, waybar, none), the notification server (dunst, or a
// bus with none), the local panel service it trusts and reaches; and beside the desktop, the faults it
// must name: an unknown CA, a refused port, a proxy with a login, the guard held by another user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "desktop/panel_dev_process.h"
#include "desktop/virtual_desktop.h"
#include "platform/system/sockets.h"
#include "support/connect_proxy.h"
#include "support/https_server.h"
#include "support/misbehaving_server.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

const std::string kDoctor = std::string(KETRONA_TEST_BINARY_DIR) + "/tests/doctor-under-test";
// The doctor ends within its own time-outs (some 20 s at worst); a loaded machine may start it slowly.
constexpr auto kDoctorLimit = 120s;

// The doctor's answer, check by check.
struct Answer {
  int status = -1;
  std::map<std::string, nlohmann::json> checks;
  std::string text;

  [[nodiscard]] std::string status_of(const std::string& name) const { return checks.at(name)["status"]; }
  [[nodiscard]] std::string detail_of(const std::string& name) const { return checks.at(name)["detail"]; }
  [[nodiscard]] std::string hint_of(const std::string& name) const { return checks.at(name)["hint"]; }
};

Answer read_answer(const ProcessResult& result) {
  Answer answer{.status = result.exit_code, .checks = {}, .text = result.out + result.err};
  try {
    const auto parsed = nlohmann::json::parse(result.out);
    for (const auto& check : parsed.at("checks")) answer.checks[check.at("name")] = check;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "no JSON answer (" << e.what() << "): " << answer.text;
  }
  return answer;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DoctorOnDesktop : public ::testing::TestWithParam<TrayHost> {
 protected:
  void SetUp() override {
    if (const auto missing = VirtualDesktop::missing(GetParam()); !missing.empty()) {
      GTEST_SKIP() << "not installed: " << missing;
    }
    panel_.emplace(scratch_.path() / "panel");
    desktop_.emplace(scratch_.path() / "desktop", panel_->ca_file(), GetParam());
  }

  // The doctor as the desktop user, in the desktop's session, asking the local panel service.
  Answer run_doctor(const std::map<std::string, std::string>& changes = {}) {
    auto env = desktop_->environment();
    for (const auto& [name, value] : changes) env[name] = value;
    const auto doctor = desktop_->runnable(kDoctor);
    return read_answer(run_program(
        desktop_->user().command(env, {doctor.string(), "--server", panel_->url(), "--ca", panel_->ca_file().string(),
                                       "--port", std::to_string(unused_loopback_port()), "--json"}),
        {}, kDoctorLimit));
  }

  TempDir scratch_;
  std::optional<PanelDevProcess> panel_;
  std::optional<VirtualDesktop> desktop_;
};

TEST_P(DoctorOnDesktop, FindsTheTrayHostTheNotificationServerAndTheService) {
  const Answer answer = run_doctor();
  ASSERT_FALSE(answer.checks.empty());
  switch (GetParam()) {
    case TrayHost::kTrayer:
      EXPECT_EQ(answer.status_of("tray"), "ok") << answer.text;
      EXPECT_TRUE(contains(answer.detail_of("tray"), "an XEmbed tray is on the X screen")) << answer.text;
      break;
    case TrayHost::kXfcePanel:
    case TrayHost::kWaybar:
      EXPECT_EQ(answer.status_of("tray"), "ok") << answer.text;
      EXPECT_TRUE(contains(answer.detail_of("tray"), "StatusNotifierItem host is registered")) << answer.text;
      break;
    case TrayHost::kNoneOnWayland: {
      EXPECT_EQ(answer.status_of("tray"), "fail") << answer.text;
      EXPECT_TRUE(contains(answer.detail_of("tray"), "no tray host")) << answer.text;
      EXPECT_TRUE(contains(answer.hint_of("tray"), "Start a tray host")) << answer.text;
      // As a plain GNOME session is, where the extension brings the tray.
      const Answer gnome = run_doctor({{"XDG_CURRENT_DESKTOP", "GNOME"}});
      EXPECT_EQ(gnome.status_of("tray"), "fail") << gnome.text;
      EXPECT_TRUE(contains(gnome.hint_of("tray"), "gnome-shell-extension-appindicator")) << gnome.text;
      EXPECT_EQ(gnome.status, 1);
      break;
    }
  }
  EXPECT_EQ(answer.status_of("notifications"), "ok") << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("notifications"), "dunst ")) << answer.text;
  EXPECT_EQ(answer.status_of("trust"), "ok") << answer.text;
  EXPECT_EQ(answer.status_of("service"), "ok") << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("service"), panel_->url() + " is up, not under maintenance")) << answer.text;
}

INSTANTIATE_TEST_SUITE_P(Hosts, DoctorOnDesktop,
                         ::testing::Values(TrayHost::kTrayer, TrayHost::kXfcePanel, TrayHost::kWaybar,
                                           TrayHost::kNoneOnWayland),
                         [](const ::testing::TestParamInfo<TrayHost>& host) {
                           std::string name = name_of(host.param);
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

// A session bus with no notification server, and none it could start: notifications go nowhere.
TEST(DoctorOnX, ABusWithoutANotificationServerFails) {
  if (const auto missing = VirtualDesktop::missing(); !missing.empty()) GTEST_SKIP() << "not installed: " << missing;
  const TempDir scratch;
  const PanelDevProcess panel(scratch.path() / "panel");
  const VirtualDesktop desktop(scratch.path() / "desktop", panel.ca_file(), TrayHost::kTrayer, false, 1280, 800,
                               Notifications::kNoServer);
  const auto doctor = desktop.runnable(kDoctor);
  const Answer answer = read_answer(
      run_program(desktop.user().command(desktop.environment(),
                                         {doctor.string(), "--server", panel.url(), "--ca", panel.ca_file().string(),
                                          "--port", std::to_string(unused_loopback_port()), "--json"}),
                  {}, kDoctorLimit));
  ASSERT_FALSE(answer.checks.empty());
  EXPECT_EQ(answer.status_of("notifications"), "fail") << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("notifications"), "no notification server on the session bus")) << answer.text;
  EXPECT_TRUE(contains(answer.hint_of("notifications"), "dunst")) << answer.text;
  EXPECT_EQ(answer.status, 1);
  EXPECT_EQ(answer.status_of("tray"), "ok") << "trayer's XEmbed tray needs no bus: " << answer.text;
}

// The doctor beside the desktop, as the user running the tests, for what the network shows it.
Answer run_doctor_here(const std::vector<std::string>& arguments, EnvChanges env = {}) {
  TempDir home;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                           "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    if (!env.contains(name)) env[name] = std::nullopt;
  }
  env["HOME"] = home.path().string();
  std::vector<std::string> argv{kDoctor, "--port", std::to_string(unused_loopback_port()), "--json"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return read_answer(run_program(argv, env, kDoctorLimit));
}

TEST(DoctorOnTheNetwork, AServiceWhoseCaIsUnknownFailsTrustNamingTheIssuer) {
  LocalHttpsServer service(LocalHttpsServer::Certificate::kUntrusted);
  service.start();
  const Answer answer = run_doctor_here({"--server", service.url()});
  ASSERT_FALSE(answer.checks.empty());
  EXPECT_EQ(answer.status_of("trust"), "fail") << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("trust"), "issued by a CA that is not trusted here")) << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("trust"), "CN = Ketrona Untrusted Test CA")) << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("trust"), "the system's CAs in ")) << answer.text;
  EXPECT_TRUE(contains(answer.hint_of("trust"), "update-ca-certificates")) << answer.text;
  EXPECT_EQ(answer.status_of("service"), "fail") << answer.text;
  EXPECT_EQ(answer.status, 1);

  LocalHttpsServer expired(LocalHttpsServer::Certificate::kExpired);
  expired.start();
  const Answer old = run_doctor_here({"--server", expired.url(), "--ca", expired.ca_file()});
  EXPECT_TRUE(contains(old.detail_of("trust"), "refused: expired (")) << old.text;
  EXPECT_TRUE(contains(old.detail_of("trust"), "certificate has expired")) << "the verifier's words: " << old.text;
}

TEST(DoctorOnTheNetwork, ARefusedPortFailsTheService) {
  const std::string url = "https://127.0.0.1:" + std::to_string(refused_port());
  const Answer answer = run_doctor_here({"--server", url});
  ASSERT_FALSE(answer.checks.empty());
  EXPECT_EQ(answer.status_of("service"), "fail") << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("service"), url + " cannot be reached: connection failure")) << answer.text;
  EXPECT_EQ(answer.status_of("trust"), "warn") << answer.text;
  EXPECT_EQ(answer.status, 1);
}

TEST(DoctorOnTheNetwork, AProxyWithALoginIsShownWithoutIt) {
  LocalHttpsServer service;
  service.routes().Get("/api/maintenance-status", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"active": false})", "application/json");
  });
  service.start();
  ConnectProxy proxy({.login = "ana:open sesame"});
  const Answer answer =
      run_doctor_here({"--server", service.url(), "--ca", service.ca_file()},
                      {{"https_proxy", "http://ana:open%20sesame@127.0.0.1:" + std::to_string(proxy.port())}});
  ASSERT_FALSE(answer.checks.empty());
  EXPECT_EQ(answer.status_of("proxy"), "ok") << answer.text;
  EXPECT_EQ(answer.detail_of("proxy"), "through http://127.0.0.1:" + std::to_string(proxy.port()) +
                                           ", from the environment; with a login, not shown");
  EXPECT_FALSE(contains(answer.text, "sesame")) << answer.text;
  EXPECT_FALSE(contains(answer.text, "ana:")) << answer.text;
  EXPECT_EQ(answer.status_of("service"), "ok") << answer.text;
  EXPECT_FALSE(proxy.targets().empty()) << "the doctor's request did not go through the proxy";
}

// Another user's launcher holds the guard: this user's would end at once. The test's own user holds
// the port, and the doctor runs as the desktop user.
TEST(DoctorOnTheMachine, AGuardHeldByAnotherUserFailsTheInstanceCheck) {
  const DesktopUser& user = DesktopUser::get();
  if (!user.is_other_user()) GTEST_SKIP() << "a second user is made only when the tests run as root";
  TempDir scratch;
  std::filesystem::permissions(scratch.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  const auto home = scratch.path() / "home";
  std::filesystem::create_directories(home);
  user.hand_over(home);
  const auto doctor = scratch.path() / "doctor-under-test";
  std::filesystem::copy_file(kDoctor, doctor);
  user.hand_over(doctor);

  const std::uint16_t port = unused_loopback_port();
  const int guard = listen_on_loopback(port);
  ASSERT_GE(guard, 0);
  const auto result = run_program(user.command({{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}},
                                               {doctor.string(), "--port", std::to_string(port), "--server",
                                                "https://127.0.0.1:" + std::to_string(refused_port()), "--json"}),
                                  {}, kDoctorLimit);
  ::close(guard);
  const Answer answer = read_answer(result);
  ASSERT_FALSE(answer.checks.empty());
  EXPECT_EQ(answer.status_of("instance"), "fail") << answer.text;
  EXPECT_TRUE(contains(answer.detail_of("instance"), "is held by a program of root's: your launcher would end at once"))
      << answer.text;
  EXPECT_TRUE(contains(answer.hint_of("instance"), "root must quit it")) << answer.text;
}

}  // namespace
}  // namespace ketrona::testing
