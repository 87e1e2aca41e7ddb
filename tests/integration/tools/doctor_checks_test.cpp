// The doctor's checks of this machine and of the service, run in the test over a temporary home, the
// launcher's settings and client, and local servers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "core/event_log.h"
#include "core/panel_api.h"
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/network_checks.h"
#include "ketrona-sign/release_key.h"
#include "net/proxy_resolver.h"
#include "platform/system/sockets.h"
#include "support/https_server.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::doctor {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TempDir;

UserEnvironment environment_in(const TempDir& home) {
  UserEnvironment env;
  env.home = home.path();
  return env;
}

// The launcher's view of a temporary home, asking the given server, with no proxy anywhere.
class DoctorChecks : public ::testing::Test {
 protected:
  explicit DoctorChecks(const std::string& server_url = "https://127.0.0.1:9", const std::string& ca_file = "")
      : env(environment_in(home)),
        settings(testing::test_settings(profile, env, server_url)),
        http(HttpOptions{.extra_ca_file = ca_file, .proxies = proxies}) {}

  [[nodiscard]] DoctorContext ctx() const {
    return {settings, profile, env, http, *proxies, launcher, [] { return std::string("ABCDEFGHIJKLMNOP"); }};
  }
  [[nodiscard]] std::filesystem::path data_dir() const { return settings.data_directory; }

  TempDir home;
  UserEnvironment env;
  OsProfile profile = linux_profile();
  Settings settings;
  std::shared_ptr<ProxyResolver> proxies =
      std::make_shared<ProxyResolver>([](const std::string&) { return SystemProxies{.proxies = {"direct://"}}; },
                                      [](const char*) { return std::optional<std::string>(); });
  HttpClient http;
  std::filesystem::path launcher = home.path() / "bin" / "ketrona-launcher";
};

TEST_F(DoctorChecks, DataDirectoryIsTheUsersAloneAndWritable) {
  EXPECT_EQ(check_data(ctx()).status, Status::kOk) << check_data(ctx()).detail;
  EXPECT_NE(check_data(ctx()).detail.find("yours alone, writable"), std::string::npos);

  ::chmod(data_dir().c_str(), 0755);
  const CheckResult open = check_data(ctx());
  EXPECT_EQ(open.status, Status::kWarn);
  EXPECT_NE(open.detail.find("open to other users (mode 0755)"), std::string::npos) << open.detail;

  std::filesystem::remove_all(data_dir());
  EXPECT_EQ(check_data(ctx()).status, Status::kWarn);
  std::ofstream(data_dir()) << "a file where the folder belongs";
  EXPECT_EQ(check_data(ctx()).status, Status::kFail);
}

TEST_F(DoctorChecks, DataDirectoryOfAnotherUserFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  ASSERT_EQ(::chown(data_dir().c_str(), 65534, 65534), 0);
  const CheckResult result = check_data(ctx());
  EXPECT_EQ(result.status, Status::kFail);
  EXPECT_NE(result.detail.find("not to you"), std::string::npos) << result.detail;
  EXPECT_NE(result.hint.find("chown"), std::string::npos) << result.hint;
}

TEST_F(DoctorChecks, LogIsCountedReadableOrNot) {
  EXPECT_EQ(check_log(ctx(), std::chrono::system_clock::now()).status, Status::kWarn);  // none yet
  {
    EventLog log(settings.log_file, settings.log_key);
    log.append("INFO", "Ketrona Linux launcher 2.0.2 starting.");
    log.append("INFO", "Token registered OK.");
  }
  const CheckResult clean = check_log(ctx(), std::chrono::system_clock::now());
  EXPECT_EQ(clean.status, Status::kOk) << clean.detail;
  EXPECT_NE(clean.detail.find("2 records; last 24 h: 0 WARN, 0 ERROR"), std::string::npos) << clean.detail;

  EventLog(settings.log_file, settings.log_key).append("WARN", "Update check failed (continuing).");
  const CheckResult warned = check_log(ctx(), std::chrono::system_clock::now());
  EXPECT_EQ(warned.status, Status::kWarn);
  EXPECT_NE(warned.detail.find("1 WARN, 0 ERROR"), std::string::npos) << warned.detail;

  std::ofstream(settings.log_file, std::ios::app) << "cut sho";
  const CheckResult damaged = check_log(ctx(), std::chrono::system_clock::now());
  EXPECT_NE(damaged.detail.find("1 line could not be read"), std::string::npos) << damaged.detail;

  settings.log_key[0] ^= 0xFF;  // a doctor of another build
  const CheckResult other = check_log(ctx(), std::chrono::system_clock::now());
  EXPECT_EQ(other.status, Status::kFail);
  EXPECT_NE(other.detail.find("none of its 4 lines reads with this build's key"), std::string::npos) << other.detail;
}

TEST_F(DoctorChecks, InstanceTellsAFreeGuardFromOneHeldByAProgramOfTheUsers) {
  settings.singleton_port = testing::unused_loopback_port();
  EXPECT_NE(check_instance(ctx()).detail.find("no launcher runs"), std::string::npos);

  const int guard = listen_on_loopback(settings.singleton_port);
  ASSERT_GE(guard, 0);
  const CheckResult held = check_instance(ctx());
  ::close(guard);
  EXPECT_EQ(held.status, Status::kOk);
#ifdef __linux__
  EXPECT_NE(held.detail.find("your launcher runs"), std::string::npos) << held.detail;
  EXPECT_NE(held.detail.find("pid " + std::to_string(::getpid())), std::string::npos) << held.detail;
#else
  EXPECT_NE(held.detail.find("the system does not tell by whom"), std::string::npos) << held.detail;
#endif
}

TEST_F(DoctorChecks, LoginItemStartsThisInstallationAnotherCopyOrNothing) {
  EXPECT_EQ(check_login_item(ctx()).detail, "off");
  const auto write_item = [&](const std::filesystem::path& target) {
    std::filesystem::create_directories(settings.login_item_file.parent_path());
    std::ofstream(settings.login_item_file) << profile.login_item_text(kAgentLabel, target, target);
  };
  const std::filesystem::path other = home.path() / "old copy" / "ketrona-launcher";
  std::filesystem::create_directories(launcher.parent_path());
  std::filesystem::create_directories(other.parent_path());
  std::ofstream(launcher) << "";
  std::ofstream(other) << "";

  write_item(launcher);
  EXPECT_EQ(check_login_item(ctx()).status, Status::kOk) << check_login_item(ctx()).detail;
  write_item(other);
  const CheckResult elsewhere = check_login_item(ctx());
  EXPECT_EQ(elsewhere.status, Status::kWarn);
  EXPECT_NE(elsewhere.detail.find("not this installation"), std::string::npos) << elsewhere.detail;
  std::filesystem::remove(other);
  EXPECT_EQ(check_login_item(ctx()).status, Status::kFail);
  std::ofstream(settings.login_item_file) << "[Desktop Entry]\nName=Something else\n";
  EXPECT_EQ(check_login_item(ctx()).status, Status::kWarn);
}

TEST_F(DoctorChecks, BrowserIsTheAppWindowsElseTheDefaultElseNone) {
  const std::filesystem::path tools = home.path() / "tools";
  std::filesystem::create_directories(tools);
  testing::write_script((tools / "chromium").string(), "exit 0");
  testing::write_script((tools / "xdg-open").string(), "exit 0");
  settings.browser_bins = {(tools / "google-chrome").string(), (tools / "chromium").string()};
  profile.open_tool = (tools / "xdg-open").string();
  profile.default_browser_tools = {(tools / "x-www-browser").string()};
  EXPECT_EQ(check_browser(ctx()).status, Status::kOk);
  settings.browser_bins = {(tools / "google-chrome").string()};
  const CheckResult fallback = check_browser(ctx());
  EXPECT_EQ(fallback.status, Status::kWarn);
  EXPECT_NE(fallback.detail.find("no Chromium-based browser (google-chrome)"), std::string::npos) << fallback.detail;
  profile.open_tool = (tools / "missing").string();
  EXPECT_EQ(check_browser(ctx()).status, Status::kFail);
}

// The route each source gives, as the launcher's resolver tells it: never a login, and a direct
// connection that stands in for the system's answer is a warning.
TEST_F(DoctorChecks, ProxyNamesTheRouteAndItsSourceWithoutTheLogin) {
  using Variables = std::map<std::string, std::string>;
  const struct {
    Variables variables;
    std::optional<SystemProxies> system;
    Status status;
    std::string detail;
  } cases[] = {
      {{{"https_proxy", "http://ana:open%20sesame@127.0.0.1:3128"}},
       std::nullopt,
       Status::kOk,
       "through http://127.0.0.1:3128, from the environment; with a login, not shown"},
      {{{"https_proxy", "http://127.0.0.1:3128"}, {"no_proxy", "127.0.0.1"}},
       std::nullopt,
       Status::kOk,
       "direct: the environment's proxy variables leave the service out (no_proxy, or no proxy for https)"},
      {{},
       SystemProxies{.proxies = {"direct://"}},
       Status::kOk,
       "direct: no proxy in the environment, none in the desktop settings"},
      {{},
       SystemProxies{.proxies = {"http://jo:pw@proxy.example:3128"}},
       Status::kOk,
       "through http://proxy.example:3128, from the desktop settings; with a login, not shown"},
      {{},
       SystemProxies{.pac_file = true, .pac_fetched = true, .pac_answer = "PROXY pac.example:8080"},
       Status::kOk,
       "through http://pac.example:8080, from the PAC file"},
      {{},
       SystemProxies{.pac_file = true, .pac_fetched = false},
       Status::kWarn,
       "direct: the PAC file that the desktop settings name could not be fetched"},
      {{}, std::nullopt, Status::kWarn, "direct: the desktop settings named no proxy within 5 s"},
  };
  for (const auto& c : cases) {
    proxies =
        std::make_shared<ProxyResolver>([system = c.system](const std::string&) { return system; },
                                        [variables = c.variables](const char* name) -> std::optional<std::string> {
                                          if (const auto it = variables.find(name); it != variables.end())
                                            return it->second;
                                          return std::nullopt;
                                        });
    const CheckResult result = check_proxy(ctx());
    EXPECT_EQ(result.status, c.status) << c.detail;
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_EQ(result.detail.find("open"), std::string::npos);
    EXPECT_EQ(result.detail.find("jo:"), std::string::npos);
  }
}

// A local service whose answers the test sets; started before the checks' context is made.
struct LocalService {
  LocalService() {
    server.routes().Get(kMaintenanceStatusPath, [this](const httplib::Request&, httplib::Response& res) {
      if (!date.empty()) res.set_header("Date", date);
      res.status = maintenance_status;
      res.set_content(maintenance, "application/json");
    });
    server.routes().Get(kDownloadsPath, [this](const httplib::Request&, httplib::Response& res) {
      res.status = downloads_status;
      res.set_content(downloads, "application/json");
    });
    server.start();
  }

  LocalHttpsServer server;
  std::string date;
  int maintenance_status = 200;
  std::string maintenance = R"({"active": false})";
  int downloads_status = 200;
  std::string downloads = "{}";
};

// The service's answers, as the service and update checks read them.
class DoctorServiceChecks : public LocalService, public DoctorChecks {
 protected:
  DoctorServiceChecks() : DoctorChecks(server.url(), server.ca_file()) {}

  CheckResult service() { return check_service(ctx(), probe_service(ctx())); }
};

std::string http_date(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

TEST_F(DoctorServiceChecks, ServiceTellsMaintenanceAStatusAndAClockThatIsOff) {
  const auto now = std::chrono::system_clock::now();
  date = http_date(now);
  EXPECT_EQ(service().status, Status::kOk) << service().detail;
  EXPECT_EQ(check_trust(ctx(), probe_service(ctx())).status, Status::kOk);

  date = http_date(now - 7min);
  const CheckResult ahead = service();
  EXPECT_EQ(ahead.status, Status::kWarn);
  EXPECT_NE(ahead.detail.find("clock is 7 min ahead of the service's"), std::string::npos) << ahead.detail;
  EXPECT_NE(ahead.hint.find("timedatectl"), std::string::npos) << ahead.hint;
  date = http_date(now + 10min);
  EXPECT_NE(service().detail.find("min behind the service's"), std::string::npos) << service().detail;
  date.clear();

  maintenance = R"({"active": "false"})";
  EXPECT_NE(service().detail.find("under maintenance"), std::string::npos) << service().detail;
  maintenance = R"({"active": true, "privileged": true})";
  EXPECT_EQ(service().status, Status::kOk);
  maintenance_status = 503;
  EXPECT_NE(service().detail.find("HTTP 503"), std::string::npos) << service().detail;
}

TEST_F(DoctorServiceChecks, UpdateComparesTheOfferAndVerifiesAnImageInPlace) {
  EXPECT_EQ(check_update(ctx()).status, Status::kOk);  // nothing offered
  downloads = R"({"version": "2.0.2", "linux": "/downloads/k.deb"})";
  settings.app_version = "2.0.2";
  EXPECT_NE(check_update(ctx()).detail.find("2.0.2 is the newest"), std::string::npos) << check_update(ctx()).detail;
  downloads_status = 404;
  EXPECT_EQ(check_update(ctx()).status, Status::kOk);
  downloads_status = 200;
  downloads = "[not json";
  EXPECT_EQ(check_update(ctx()).status, Status::kWarn);

  const auto key = signing::ReleaseKey::generate();
  settings.update_public_key = key.public_key_base64();
  const auto image = data_dir() / "KetRona_2.1.0.deb";
  std::ofstream(image) << "the new package";
  const auto offer = [&](const std::string& signature) {
    downloads = R"({"version": "2.1.0", "linux": "/downloads/k.deb", "linux_signature": ")" + signature + "\"}";
  };
  offer(signing::image_signature(key, "2.1.0", "linux", image));
  const CheckResult verified = check_update(ctx());
  EXPECT_EQ(verified.status, Status::kWarn);
  EXPECT_NE(verified.detail.find("2.1.0 is offered (this is 2.0.2); its image is downloaded and verifies"),
            std::string::npos)
      << verified.detail;
  std::ofstream(image) << "other bytes";
  EXPECT_NE(check_update(ctx()).detail.find("does not verify"), std::string::npos) << check_update(ctx()).detail;
  offer("not base64!");
  EXPECT_EQ(check_update(ctx()).status, Status::kFail);
}

TEST_F(DoctorChecks, ServiceThatCannotBeReachedFailsAndTheOthersSaySo) {
  settings.server_url = "https://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  const ServiceProbe probe = probe_service(ctx());
  const CheckResult service = check_service(ctx(), probe);
  EXPECT_EQ(service.status, Status::kFail);
  EXPECT_NE(service.detail.find("cannot be reached: connection failure"), std::string::npos) << service.detail;
  EXPECT_EQ(check_trust(ctx(), probe).status, Status::kWarn);
  EXPECT_EQ(check_update(ctx()).status, Status::kWarn);
}

}  // namespace
}  // namespace ketrona::doctor
