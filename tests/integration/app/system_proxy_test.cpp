// The launcher's requests through the proxy that the user's session names: the environment first,
// then GNOME's settings and PAC files, read by libproxy. The maintenance status, the update check
// and its image, the registration and the poll all take it, with a login when the settings hold one;
// no_proxy and the settings' own exceptions go around it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include "integration/app/launcher_process.h"
#include "support/connect_proxy.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::ConnectProxy;
using testing::EnvChanges;
using testing::TempDir;

const std::vector<std::string> kRequests = {"/api/maintenance-status", "/api/downloads", "/image.deb",
                                            "/api/register-token", "/api/launcher/poll"};

// The panel service, with an update to offer; notes the port each request came from.
class NotingPanel {
 public:
  NotingPanel() {
    testing::serve_panel(server.routes(),
                         {.downloads = 200, .downloads_body = R"({"version": "3", "linux": "/image.deb"})"});
    server.routes().Get("/image.deb", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("image", "application/octet-stream");
    });
    server.routes().set_logger([this](const httplib::Request& req, const httplib::Response&) {
      const std::lock_guard lock(mutex_);
      ports_[req.path].push_back(req.remote_port);
    });
    server.start();
  }
  // The ports each path was asked from.
  [[nodiscard]] std::map<std::string, std::vector<int>> ports() const {
    const std::lock_guard lock(mutex_);
    return ports_;
  }
  [[nodiscard]] bool asked_all() const {
    const auto asked = ports();
    return std::all_of(kRequests.begin(), kRequests.end(), [&](const auto& path) { return asked.contains(path); });
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<int>> ports_;

 public:
  testing::LocalHttpsServer server;  // last: stopped before what its logger touches is gone
};

// Where libproxy keeps its modules, from its build: without them it reads no desktop settings.
bool libproxy_has(const std::string& module_prefix) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(KETRONA_LIBPROXY_MODULE_DIR, error)) {
    if (entry.path().filename().string().starts_with(module_prefix)) return true;
  }
  return false;
}

enum class Via { kProxy, kDirect };

struct Case {
  const char* name;
  // The session's environment ({proxy} stands for the proxy's address, {port} for its port) and GNOME's
  // proxy settings (gsettings set SCHEMA KEY VALUE); a PAC file, when given, is what they point at.
  std::map<std::string, std::string> environment;
  std::vector<std::vector<std::string>> gnome;
  std::string pac;
  ConnectProxy::Options proxy;
  Via via;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kManual = {"org.gnome.system.proxy", "mode", "manual"};
const std::vector<std::string> kHost = {"org.gnome.system.proxy.https", "host", "127.0.0.1"};
const std::vector<std::string> kPort = {"org.gnome.system.proxy.https", "port", "{port}"};
// GNOME's default leaves the loopback addresses out, where the test's panel service is.
const std::vector<std::string> kNoExceptions = {"org.gnome.system.proxy", "ignore-hosts", "[]"};

const Case kCases[] = {
    {"environment", {{"https_proxy", "{proxy}"}}, {}, "", {}, Via::kProxy},
    {"environment_with_a_login",
     {{"HTTPS_PROXY", "http://ana:p%40ss@127.0.0.1:{port}"}},
     {},
     "",
     {.login = "ana:p@ss"},
     Via::kProxy},
    // GNOME names a proxy that is gone; the environment's comes first.
    {"environment_before_gnome",
     {{"all_proxy", "{proxy}"}},
     {kManual, kHost, {"org.gnome.system.proxy.https", "port", "9"}, kNoExceptions},
     "",
     {},
     Via::kProxy},
    {"environment_no_proxy", {{"https_proxy", "{proxy}"}, {"no_proxy", "127.0.0.1"}}, {}, "", {}, Via::kDirect},
    {"gnome", {}, {kManual, kHost, kPort, kNoExceptions}, "", {}, Via::kProxy},
    {"gnome_with_a_login",
     {},
     {kManual,
      kHost,
      kPort,
      kNoExceptions,
      {"org.gnome.system.proxy.http", "use-authentication", "true"},
      {"org.gnome.system.proxy.http", "authentication-user", "ana"},
      {"org.gnome.system.proxy.http", "authentication-password", "p@ss word"}},
     "",
     {.login = "ana:p@ss word"},
     Via::kProxy},
    {"gnome_exceptions",
     {},
     {kManual, kHost, kPort, {"org.gnome.system.proxy", "ignore-hosts", "['127.0.0.1']"}},
     "",
     {},
     Via::kDirect},
    {"gnome_and_no_proxy_in_the_environment",
     {{"NO_PROXY", "127.0.0.1"}},
     {kManual, kHost, kPort, kNoExceptions},
     "",
     {},
     Via::kDirect},
    // The first entry libcurl can use is taken.
    {"pac_file",
     {},
     {{"org.gnome.system.proxy", "mode", "auto"}, kNoExceptions},
     "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:{port}; DIRECT'; }",
     {},
     Via::kProxy},
};

class SessionProxy : public ::testing::TestWithParam<Case> {
 protected:
  // The case's text with the proxy's address and port put in.
  [[nodiscard]] std::string filled(std::string text) const {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{proxy}", proxy->url()}, {"{port}", std::to_string(proxy->port())}}) {
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }

  // GNOME's settings as the user's session keeps them (in the key file back end, under a home of the
  // test's own), through the gsettings tool.
  void set_gnome(const std::vector<std::vector<std::string>>& settings) {
    for (const auto& setting : settings) {
      std::vector<std::string> argv = {gsettings, "set"};
      for (const auto& word : setting) argv.push_back(filled(word));
      const auto ran = testing::run_program(argv, session, 10s);
      ASSERT_EQ(ran.exit_code, 0) << ::testing::PrintToString(argv) << ": " << ran.err;
    }
  }

  TempDir home;
  TempDir tools;
  std::string gsettings = testing::installed("gsettings");
  std::unique_ptr<ConnectProxy> proxy;
  EnvChanges session;
};

TEST_P(SessionProxy, CarriesEveryRequestOfTheLauncherOrNone) {
  const Case& c = GetParam();
  if (!c.gnome.empty()) {
    if (gsettings.empty() || !libproxy_has("config_gnome")) {
      GTEST_SKIP() << "needs gsettings (libglib2.0-bin) and libproxy's GNOME module (libproxy1-plugin-gsettings)";
    }
    if (!c.pac.empty() && !libproxy_has("pacrunner_")) {
      GTEST_SKIP() << "needs a PAC runner of libproxy (libproxy1-plugin-webkit)";
    }
  }
  proxy = std::make_unique<ConnectProxy>(c.proxy);
  NotingPanel panel;
  // A session of its own: no proxy of the machine's, GNOME's settings in a key file under the home.
  session = {{"HOME", home.path().string()},
             {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
             {"GSETTINGS_BACKEND", "keyfile"},
             {"DESKTOP_SESSION", c.gnome.empty() ? std::nullopt : std::optional<std::string>("gnome")},
             {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
             {"KDE_FULL_SESSION", std::nullopt}};
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
    session[name] = std::nullopt;
  }
  for (const auto& [name, value] : c.environment) session[name] = filled(value);
  ASSERT_NO_FATAL_FAILURE(set_gnome(c.gnome));
  if (!c.pac.empty()) {
    const auto pac = home.path() / "proxy.pac";
    std::ofstream(pac) << filled(c.pac);
    ASSERT_NO_FATAL_FAILURE(set_gnome({{"org.gnome.system.proxy", "autoconfig-url", "file://" + pac.string()}}));
  }
  // The app window stays open until the test has seen every request; closing it ends the launcher.
  const auto close_window = home.path() / "close-window";
  const std::string browser = (home.path() / "browser").string();
  testing::write_script(browser,
                        "for i in $(seq 600); do [ -e '" + close_window.string() + "' ] && exit 0; sleep 0.05; done");

  auto run = std::async(std::launch::async, [&] {
    return testing::run_launcher({.server_url = panel.server.url(),
                                  .ca_file = panel.server.ca_file(),
                                  .home = home.path(),
                                  .tools = tools.path(),
                                  .browser = browser,
                                  .env = session});
  });
  const bool asked_all = testing::eventually([&] { return panel.asked_all(); }, 30s);
  std::ofstream(close_window).put('\n');
  const testing::ProcessResult ran = run.get();

  ASSERT_TRUE(asked_all) << "the launcher did not make all its requests: " << ran.out << ran.err;
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  for (const auto& [path, ports] : panel.ports()) {
    for (const int port : ports) {
      EXPECT_EQ(proxy->carried(port), c.via == Via::kProxy) << path << " from port " << port;
    }
  }
  if (c.via == Via::kDirect) {
    EXPECT_TRUE(proxy->targets().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SessionProxy, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace ketrona
