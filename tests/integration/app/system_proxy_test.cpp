// The launcher's requests through the proxy that the user's session names: the environment first,
// then GNOME's settings and PAC files, read by libproxy. The maintenance status, the update check
// and its image, the registration and the poll all take it, with a login when the settings hold one;
// no_proxy and the settings' own exceptions go around it. A PAC file that cannot be fetched means a
// direct connection, and a launcher that finds another running asks nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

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

using Clock = std::chrono::steady_clock;

// A request as the panel service saw it.
struct Arrival {
  std::string path;
  int port;  // where it came from
  Clock::time_point at;
};

// The panel service, with an update to offer; notes each request.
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
      arrivals_.push_back({req.path, req.remote_port, Clock::now()});
    });
    server.start();
  }
  [[nodiscard]] std::vector<Arrival> arrivals() const {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }
  [[nodiscard]] bool asked_all() const {
    const auto asked = arrivals();
    return std::all_of(kRequests.begin(), kRequests.end(), [&](const auto& path) {
      return std::any_of(asked.begin(), asked.end(), [&](const Arrival& arrival) { return arrival.path == path; });
    });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;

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

struct RouteCase {
  const char* name;
  // The session's environment ({proxy} stands for the proxy's address, {port} for its port) and GNOME's
  // proxy settings (gsettings set SCHEMA KEY VALUE); a PAC file, when given, is what they point at.
  std::map<std::string, std::string> environment;
  std::vector<std::vector<std::string>> gnome;
  std::string pac;
  ConnectProxy::Options proxy;
  Via via;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kManual = {"org.gnome.system.proxy", "mode", "manual"};
const std::vector<std::string> kHost = {"org.gnome.system.proxy.https", "host", "127.0.0.1"};
const std::vector<std::string> kPort = {"org.gnome.system.proxy.https", "port", "{port}"};
// GNOME's default leaves the loopback addresses out, where the test's panel service is.
const std::vector<std::string> kNoExceptions = {"org.gnome.system.proxy", "ignore-hosts", "[]"};

const RouteCase kRouteCases[] = {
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
    // http_proxy never carries an https request, and is the environment's word over GNOME's.
    {"http_proxy_alone", {{"http_proxy", "{proxy}"}}, {}, "", {}, Via::kDirect},
    {"http_proxy_before_gnome",
     {{"http_proxy", "{proxy}"}},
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

// A session of the test's own: no proxy of the machine's, GNOME's settings in a key file under its home.
class GnomeSession : public ::testing::Test {
 protected:
  // Whether this machine can run a GNOME session's proxy settings (and, when asked, PAC files).
  [[nodiscard]] bool can_run_gnome(bool pac) const {
    return !gsettings.empty() && libproxy_has("config_gnome") && (!pac || libproxy_has("pacrunner_"));
  }

  void start_session(const std::map<std::string, std::string>& environment, bool gnome) {
    proxy = std::make_unique<ConnectProxy>(proxy_options);
    session = {{"HOME", home.path().string()},
               {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
               {"GSETTINGS_BACKEND", "keyfile"},
               {"DESKTOP_SESSION", gnome ? std::optional<std::string>("gnome") : std::nullopt},
               {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
               {"KDE_FULL_SESSION", std::nullopt}};
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
      session[name] = std::nullopt;
    }
    for (const auto& [name, value] : environment) session[name] = filled(value);
  }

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

  // Runs the launcher in this session against `panel`. Its app window (a stand-in) stays open until the
  // test closes it, which ends the launcher, or `window` has passed.
  std::future<testing::ProcessResult> launch(const NotingPanel& panel, std::chrono::seconds window) {
    const std::string browser = (home.path() / "browser").string();
    testing::write_script(browser, "for i in $(seq " + std::to_string(window.count() * 20) + "); do [ -e '" +
                                       close_window.string() + "' ] && exit 0; sleep 0.05; done");
    return std::async(std::launch::async, [this, &panel, browser, window] {
      return testing::run_launcher({.server_url = panel.server.url(),
                                    .ca_file = panel.server.ca_file(),
                                    .home = home.path(),
                                    .tools = tools.path(),
                                    .browser = browser,
                                    .env = session},
                                   window + 10s);
    });
  }
  void close_the_window() const { std::ofstream(close_window).put('\n'); }

  TempDir home;
  TempDir tools;
  std::string gsettings = testing::installed("gsettings");
  ConnectProxy::Options proxy_options;
  std::unique_ptr<ConnectProxy> proxy;
  EnvChanges session;
  std::filesystem::path close_window = home.path() / "close-window";
};

class SessionProxy : public GnomeSession, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(SessionProxy, CarriesEveryRequestOfTheLauncherOrNone) {
  const RouteCase& c = GetParam();
  if (!c.gnome.empty() && !can_run_gnome(!c.pac.empty())) {
    GTEST_SKIP() << "needs gsettings (libglib2.0-bin) and libproxy's GNOME module (libproxy1-plugin-gsettings), "
                    "and for a PAC file its runner (libproxy1-plugin-webkit)";
  }
  proxy_options = c.proxy;
  start_session(c.environment, !c.gnome.empty());
  NotingPanel panel;
  ASSERT_NO_FATAL_FAILURE(set_gnome(c.gnome));
  if (!c.pac.empty()) {
    const auto pac = home.path() / "proxy.pac";
    std::ofstream(pac) << filled(c.pac);
    ASSERT_NO_FATAL_FAILURE(set_gnome({{"org.gnome.system.proxy", "autoconfig-url", "file://" + pac.string()}}));
  }
  // The app window stays open until the test has seen every request.
  auto run = launch(panel, 30s);
  const bool asked_all = testing::eventually([&] { return panel.asked_all(); }, 30s);
  close_the_window();
  const testing::ProcessResult ran = run.get();

  ASSERT_TRUE(asked_all) << "the launcher did not make all its requests: " << ran.out << ran.err;
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  for (const Arrival& arrival : panel.arrivals()) {
    EXPECT_EQ(proxy->carried(arrival.port), c.via == Via::kProxy) << arrival.path << " from port " << arrival.port;
  }
  if (c.via == Via::kDirect) {
    EXPECT_TRUE(proxy->targets().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SessionProxy, ::testing::ValuesIn(kRouteCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A PAC server behind a VPN that has just dropped: it takes the connection and says nothing for
// 20 s, then answers with a file that names the proxy.
class StallingPacServer {
 public:
  StallingPacServer(std::string pac, std::chrono::seconds silence) : answer_at_(Clock::now() + silence) {
    server_.Get("/proxy.pac", [this, pac = std::move(pac)](const httplib::Request&, httplib::Response& res) {
      ++connections_;
      std::this_thread::sleep_until(answer_at_);
      res.set_content(pac, "application/x-ns-proxy-autoconfig");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~StallingPacServer() {
    server_.stop();
    thread_.join();
  }
  StallingPacServer(const StallingPacServer&) = delete;
  StallingPacServer& operator=(const StallingPacServer&) = delete;

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }
  [[nodiscard]] Clock::time_point answer_at() const { return answer_at_; }
  [[nodiscard]] int connections() const { return connections_; }

 private:
  const Clock::time_point answer_at_;
  std::atomic<int> connections_{0};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

const std::string kPacNamingTheProxy = "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:{port}'; }";

TEST_F(GnomeSession, APacFileThatCannotBeFetchedMeansDirectUntilItAnswers) {
  if (!can_run_gnome(true)) GTEST_SKIP() << "needs GNOME's settings and a PAC runner of libproxy";
  start_session({}, true);
  StallingPacServer pac(filled(kPacNamingTheProxy), 20s);
  NotingPanel panel;
  ASSERT_NO_FATAL_FAILURE(set_gnome({{"org.gnome.system.proxy", "mode", "auto"},
                                     {"org.gnome.system.proxy", "autoconfig-url", pac.url()},
                                     kNoExceptions}));
  const Clock::time_point launched = Clock::now();
  auto run = launch(panel, 90s);
  // Once the file answers, the next poll (30 s after the first) asks again and takes the proxy.
  const auto polled_through_the_proxy = [&] {
    const auto arrivals = panel.arrivals();
    return std::any_of(arrivals.begin(), arrivals.end(), [&](const Arrival& arrival) {
      return arrival.path == "/api/launcher/poll" && proxy->carried(arrival.port);
    });
  };
  const bool through_the_proxy = testing::eventually(polled_through_the_proxy, 75s);
  close_the_window();
  const testing::ProcessResult ran = run.get();

  EXPECT_TRUE(through_the_proxy) << "no poll took the proxy once the PAC file answered";
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_GT(pac.connections(), 0);
  const auto arrivals = panel.arrivals();
  for (const std::string path : {"/api/maintenance-status", "/api/register-token", "/api/launcher/poll"}) {
    const auto first = std::find_if(arrivals.begin(), arrivals.end(), [&](const Arrival& a) { return a.path == path; });
    ASSERT_NE(first, arrivals.end()) << path << " was never asked";
    EXPECT_LT(first->at, pac.answer_at()) << path << " waited for the PAC file";
    EXPECT_FALSE(proxy->carried(first->port)) << path;
  }
  // The start-up's first request within its own time-out (10 s), the wait for the file included.
  EXPECT_LT(arrivals.front().at - launched, 10s);
}

TEST_F(GnomeSession, ALauncherThatFindsAnotherRunningAsksNothing) {
  if (!can_run_gnome(true)) GTEST_SKIP() << "needs GNOME's settings and a PAC runner of libproxy";
  start_session({}, true);
  StallingPacServer pac(filled(kPacNamingTheProxy), 0s);
  ASSERT_NO_FATAL_FAILURE(set_gnome({{"org.gnome.system.proxy", "mode", "auto"},
                                     {"org.gnome.system.proxy", "autoconfig-url", pac.url()},
                                     kNoExceptions}));
  const testing::LoopbackSocket running = testing::listen_loopback(1);  // the other launcher's guard

  const testing::ProcessResult ran = testing::run_launcher({.server_url = "https://127.0.0.1:9",
                                                            .ca_file = "",
                                                            .home = home.path(),
                                                            .tools = tools.path(),
                                                            .browser = "",
                                                            .env = session,
                                                            .guard_port = running.port},
                                                           30s);
  ::close(running.fd);
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(pac.connections(), 0) << "the PAC file was fetched by a launcher that had nothing to ask";
}

}  // namespace
}  // namespace ketrona
