#include "net/proxy_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/http_client.h"
#include "support/environment_table.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// An environment of the given variables only.
using testing::environment_of;

// A system that gives `answer` for every origin and notes what it was asked.
struct FakeSystem {
  std::optional<SystemProxies> answer = SystemProxies{.proxies = {"http://proxy.example:3128"}};
  std::vector<std::string> asked;

  ProxyResolver::Lookup lookup() {
    return [this](const std::string& origin) {
      asked.push_back(origin);
      return answer;
    };
  }
};

constexpr auto kWait = 5s;

ProxyRoute route(ProxyResolver& resolver, const std::string& url, std::chrono::milliseconds wait = kWait) {
  const std::optional<ProxyRoute> route = resolver.route_for(url, wait);
  if (!route) throw std::invalid_argument("no URL: " + url);
  return *route;
}

TEST(ProxyResolver, AnEnvironmentThatNamesAProxyDecidesAsLibcurlReadsIt) {
  const struct {
    std::map<std::string, std::string> environment;
    std::string proxy;
  } cases[] = {
      {{{"https_proxy", "http://a.example:1"}, {"HTTPS_PROXY", "http://b.example:2"}}, "http://a.example:1"},
      {{{"HTTPS_PROXY", "http://b.example:2"}, {"all_proxy", "http://c.example:3"}}, "http://b.example:2"},
      {{{"all_proxy", "socks5://c.example:3"}, {"ALL_PROXY", "http://d.example:4"}}, "socks5://c.example:3"},
      {{{"ALL_PROXY", "d.example:4"}}, "d.example:4"},
      // An empty value is no value.
      {{{"https_proxy", ""}, {"all_proxy", "http://c.example:3"}}, "http://c.example:3"},
      // http_proxy never carries an https request, but it is the environment's word: go direct.
      {{{"http_proxy", "http://apt-cache.example:3142"}}, ""},
      {{{"https_proxy", "http://a.example:1"}, {"no_proxy", "panel.example"}}, ""},
      {{{"https_proxy", "http://a.example:1"}, {"NO_PROXY", ".example"}}, ""},
      // NO_PROXY counts only where no_proxy is not set.
      {{{"https_proxy", "http://a.example:1"}, {"no_proxy", "other.example"}, {"NO_PROXY", "*"}}, "http://a.example:1"},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    ProxyResolver resolver(system.lookup(), environment_of(c.environment));
    const ProxyRoute chosen = route(resolver, "https://panel.example/api/launcher/poll");
    EXPECT_EQ(chosen.proxy, c.proxy) << ::testing::PrintToString(c.environment);
    EXPECT_EQ(chosen.source, RouteSource::kEnvironment);
    EXPECT_THAT(system.asked, ::testing::IsEmpty()) << ::testing::PrintToString(c.environment);
  }
}

TEST(ProxyResolver, WithoutAProxyInTheEnvironmentTheSystemIsAskedAndNoProxyStillApplies) {
  for (const auto& [environment, proxy] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{}, "http://proxy.example:3128"},
           {{{"https_proxy", ""}, {"HTTP_PROXY", "http://env.example:8080"}}, "http://proxy.example:3128"},
           {{{"no_proxy", "other.example"}}, "http://proxy.example:3128"},
           {{{"no_proxy", "panel.example"}}, ""},
       }) {
    FakeSystem system;
    ProxyResolver resolver(system.lookup(), environment_of(environment));
    EXPECT_EQ(route(resolver, "https://panel.example/").proxy, proxy) << ::testing::PrintToString(environment);
    EXPECT_EQ(system.asked.size(), 1U);
  }
}

TEST(ProxyResolver, TellsWhichSourceDecidedAndShowsNoLogin) {
  const struct {
    std::optional<SystemProxies> answer;
    RouteSource source;
    std::string shown;
  } cases[] = {
      {SystemProxies{.proxies = {"http://ana:p%40ss@proxy.example:3128"}}, RouteSource::kDesktopSettings,
       "http://proxy.example:3128"},
      {SystemProxies{.proxies = {"direct://"}}, RouteSource::kDesktopSettings, "direct"},
      {SystemProxies{.proxies = {"http://pac.example"},
                     .pac_file = true,
                     .pac_fetched = true,
                     .pac_answer = "HTTPS pac.example; DIRECT"},
       RouteSource::kPacFile, "https://pac.example:443"},
      // The list when the system does not tell the PAC file's answer as written.
      {SystemProxies{.proxies = {"http://pac.example"}, .pac_file = true, .pac_fetched = true}, RouteSource::kPacFile,
       "http://pac.example:80"},
      {SystemProxies{.proxies = {"direct://"}, .pac_file = true}, RouteSource::kPacFileUnfetched, "direct"},
      {std::nullopt, RouteSource::kSystemUnanswered, "direct"},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.answer = c.answer;
    ProxyResolver resolver(system.lookup(), environment_of({}));
    const ProxyRoute chosen = route(resolver, "https://panel.example/");
    EXPECT_EQ(chosen.source, c.source) << route_source_name(chosen.source);
    EXPECT_EQ(chosen.shown(), c.shown);
  }
  ProxyResolver by_environment(FakeSystem().lookup(), environment_of({{"https_proxy", "ana:secret@env.example:8080"}}));
  EXPECT_EQ(route(by_environment, "https://panel.example/").shown(), "http://env.example:8080");
}

TEST(ProxyResolver, AsksAboutTheOriginAloneSoThatNoQueryReachesAPacFile) {
  FakeSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));

  route(resolver, "https://panel.example/api/launcher/poll?hwid=SECRET&since_id=0");
  route(resolver, "https://user:pw@image.example:8443/KetRona_3.deb#part");
  route(resolver, "https://[::1]:8443/api/downloads");

  EXPECT_THAT(system.asked,
              ElementsAre("https://panel.example/", "https://image.example:8443/", "https://[::1]:8443/"));
  EXPECT_EQ(resolver.route_for("not a url", kWait), std::nullopt);
}

TEST(ProxyResolver, KeepsAnAnswerPerOriginForItsLifeUnlessARequestCouldNotConnect) {
  FakeSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));
  const auto start = ProxyResolver::Clock::now();
  const auto ask = [&](const std::string& url, auto later) { resolver.route_for(url, kWait, start + later); };

  ask("https://panel.example/api/maintenance-status", 0s);
  ask("https://panel.example/api/register-token", 1s);
  ask("https://panel.example/api/launcher/poll", ProxyResolver::kAnswerLife - 1s);
  EXPECT_EQ(system.asked.size(), 1U);

  ask("https://images.example/KetRona_3.deb", 2s);  // another origin
  EXPECT_EQ(system.asked.size(), 2U);

  ask("https://panel.example/api/launcher/poll", ProxyResolver::kAnswerLife);
  EXPECT_EQ(system.asked.size(), 3U);

  resolver.forget("https://panel.example/api/launcher/poll");
  ask("https://panel.example/api/launcher/poll", ProxyResolver::kAnswerLife + 1s);
  EXPECT_EQ(system.asked.size(), 4U);
}

TEST(ProxyResolver, APacFileThatCouldNotBeFetchedMeansDirectUntilItIsFetchedAgain) {
  FakeSystem system;
  system.answer = SystemProxies{.proxies = {"direct://"}, .pac_file = true};
  ProxyResolver resolver(system.lookup(), environment_of({}));
  const auto start = ProxyResolver::Clock::now();
  const auto ask = [&](auto later) { return *resolver.route_for("https://panel.example/", kWait, start + later); };

  EXPECT_EQ(ask(0s).source, RouteSource::kPacFileUnfetched);
  system.answer = SystemProxies{.proxies = {"http://proxy.example:3128"}, .pac_file = true, .pac_fetched = true};
  EXPECT_EQ(ask(ProxyResolver::kRetryAfter - 1s).source, RouteSource::kPacFileUnfetched);
  EXPECT_EQ(system.asked.size(), 1U);

  EXPECT_EQ(ask(ProxyResolver::kRetryAfter).proxy, "http://proxy.example:3128");
  EXPECT_EQ(ask(ProxyResolver::kRetryAfter + ProxyResolver::kAnswerLife - 1s).proxy, "http://proxy.example:3128");
  EXPECT_EQ(system.asked.size(), 2U) << "the fetched file's answer is kept";

  // A direct connection that fails asks again at once.
  system.answer = SystemProxies{.proxies = {"direct://"}, .pac_file = true};
  ask(ProxyResolver::kRetryAfter + ProxyResolver::kAnswerLife);
  resolver.forget("https://panel.example/");
  ask(ProxyResolver::kRetryAfter + ProxyResolver::kAnswerLife + 1s);
  EXPECT_EQ(system.asked.size(), 4U);
}

// A system that answers only when the test lets it.
class HeldSystem {
 public:
  ProxyResolver::Lookup lookup() {
    return [state = state_](const std::string&) -> std::optional<SystemProxies> {
      ++state->asked;
      std::unique_lock lock(state->mutex);
      state->released.wait(lock, [&] { return state->answering; });
      return SystemProxies{.proxies = {"http://proxy.example:3128"}};
    };
  }
  void answer() {
    {
      const std::lock_guard lock(state_->mutex);
      state_->answering = true;
    }
    state_->released.notify_all();
  }
  [[nodiscard]] int asked() const { return state_->asked; }

 private:
  // Shared with lookups that may outlive the test.
  struct State {
    std::mutex mutex;
    std::condition_variable released;
    bool answering = false;
    std::atomic<int> asked{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(ProxyResolver, ARequestWhoseTimeOutEndsBeforeTheLookupsBoundFailsAsAConnection) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}), 10s);

  for (int request = 0; request < 3; ++request) {
    try {
      resolver.route_for("https://panel.example/", 100ms);
      FAIL() << "answered without the system";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpFailure::kConnection);
    }
    resolver.forget("https://panel.example/");  // a lookup still running is not dropped
  }
  system.answer();

  EXPECT_EQ(route(resolver, "https://panel.example/").proxy, "http://proxy.example:3128");
  EXPECT_EQ(system.asked(), 1);
}

TEST(ProxyResolver, ALookupPastItsBoundMeansADirectConnectionUntilTheSystemIsAskedAgain) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}), 200ms);

  const auto started = ProxyResolver::Clock::now();
  const ProxyRoute first = route(resolver, "https://panel.example/");
  EXPECT_EQ(first.source, RouteSource::kSystemUnanswered);
  EXPECT_EQ(first.proxy, "");
  EXPECT_LT(ProxyResolver::Clock::now() - started, kWait) << "held past the lookup's bound";

  // The requests of the moment go direct at once; a later one asks again, not held behind the
  // lookup that never ended.
  EXPECT_EQ(route(resolver, "https://panel.example/").source, RouteSource::kSystemUnanswered);
  EXPECT_EQ(system.asked(), 1);
  EXPECT_EQ(resolver.route_for("https://panel.example/", kWait, started + ProxyResolver::kRetryAfter + 1s)->source,
            RouteSource::kSystemUnanswered);
  EXPECT_EQ(system.asked(), 2);
  system.answer();
}

TEST(ProxyResolver, AQuestionAskedAheadIsTheOneTheRequestWaitsFor) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));
  resolver.ask_ahead("https://panel.example/api/maintenance-status");
  for (int tick = 0; tick < 500 && system.asked() == 0; ++tick) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(system.asked(), 1) << "not asked before any request";
  system.answer();

  EXPECT_EQ(route(resolver, "https://panel.example/api/launcher/register").proxy, "http://proxy.example:3128");
  EXPECT_EQ(system.asked(), 1);

  // Where the environment decides, nothing is asked ahead either.
  FakeSystem untouched;
  ProxyResolver by_environment(untouched.lookup(), environment_of({{"http_proxy", "http://env.example:8080"}}));
  by_environment.ask_ahead("https://panel.example/");
  EXPECT_THAT(untouched.asked, ::testing::IsEmpty());
}

TEST(ProxyResolver, RequestsOfSeveralThreadsShareOneLookup) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));
  std::vector<std::thread> requests;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t) {
    requests.emplace_back([&] { answered += route(resolver, "https://panel.example/").proxy.empty() ? 0 : 1; });
  }
  std::this_thread::sleep_for(100ms);
  system.answer();
  for (auto& request : requests) request.join();

  EXPECT_EQ(answered, 4);
  EXPECT_EQ(system.asked(), 1);
}

}  // namespace
}  // namespace ketrona
