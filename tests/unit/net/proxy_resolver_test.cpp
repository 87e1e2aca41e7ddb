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

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// An environment of the given variables only.
Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// A system that names `proxies` for every origin and notes what it was asked.
struct FakeSystem {
  std::vector<std::string> proxies = {"http://proxy.example:3128"};
  std::vector<std::string> asked;

  ProxyResolver::Lookup lookup() {
    return [this](const std::string& origin) {
      asked.push_back(origin);
      return proxies;
    };
  }
};

constexpr auto kWait = 5s;

TEST(ProxyResolver, LeavesTheChoiceToLibcurlWhenTheEnvironmentNamesAProxyForHttps) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    FakeSystem system;
    ProxyResolver resolver(system.lookup(), environment_of({{name, "http://env.example:8080"}}));
    EXPECT_EQ(resolver.proxy_for("https://panel.example/api/launcher/poll", kWait), std::nullopt) << name;
    EXPECT_THAT(system.asked, ::testing::IsEmpty()) << name;
  }
  // Neither an empty value nor a proxy for plain http or a no_proxy names one for https.
  FakeSystem system;
  ProxyResolver resolver(
      system.lookup(),
      environment_of({{"https_proxy", ""}, {"http_proxy", "http://env.example:8080"}, {"no_proxy", "panel.example"}}));
  EXPECT_EQ(resolver.proxy_for("https://panel.example/", kWait), "http://proxy.example:3128");
}

TEST(ProxyResolver, TakesTheFirstProxyOfTheSystemsListThatLibcurlCanSpeak) {
  const struct {
    std::vector<std::string> named;
    std::string proxy;
  } cases[] = {
      {{"direct://"}, ""},
      {{}, ""},
      {{"http://proxy.example:3128", "direct://"}, "http://proxy.example:3128"},
      {{"http://user:p%40ss@proxy.example:3128"}, "http://user:p%40ss@proxy.example:3128"},
      {{"https://proxy.example:443"}, "https://proxy.example:443"},
      {{"socks5://socks.example:1080"}, "socks5://socks.example:1080"},
      {{"socks4a://socks.example:1080"}, "socks4a://socks.example:1080"},
      // libproxy's SOCKS of no stated version, which libcurl alone would take for SOCKS4.
      {{"socks://socks.example:1080"}, "socks5://socks.example:1080"},
      // A kind libcurl does not speak, and what a PAC file's typo makes, are passed over.
      {{"ftp://proxy.example:21", "http://b.example:3128"}, "http://b.example:3128"},
      {{"http://a b c", "direct://"}, ""},
      {{"http://", "http://b.example:3128"}, "http://b.example:3128"},
      {{"pac+http://wpad.example/proxy.pac"}, ""},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.proxies = c.named;
    ProxyResolver resolver(system.lookup(), environment_of({}));
    EXPECT_EQ(resolver.proxy_for("https://panel.example/", kWait), c.proxy) << ::testing::PrintToString(c.named);
  }
}

TEST(ProxyResolver, AsksAboutTheOriginAloneSoThatNoQueryReachesAPacFile) {
  FakeSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));

  resolver.proxy_for("https://panel.example/api/launcher/poll?hwid=SECRET&since_id=0", kWait);
  resolver.proxy_for("https://user:pw@image.example:8443/KetRona_3.deb#part", kWait);
  resolver.proxy_for("https://[::1]:8443/api/downloads", kWait);

  EXPECT_THAT(system.asked,
              ElementsAre("https://panel.example/", "https://image.example:8443/", "https://[::1]:8443/"));
}

TEST(ProxyResolver, KeepsAnAnswerPerOriginForItsLifeUnlessARequestCouldNotConnect) {
  FakeSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));
  const auto start = ProxyResolver::Clock::now();
  const auto ask = [&](const std::string& url, auto later) { resolver.proxy_for(url, kWait, start + later); };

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

// A system that answers only when the test lets it.
class HeldSystem {
 public:
  ProxyResolver::Lookup lookup() {
    return [state = state_](const std::string&) {
      ++state->asked;
      std::unique_lock lock(state->mutex);
      state->released.wait(lock, [&] { return state->answering; });
      return std::vector<std::string>{"http://proxy.example:3128"};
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

TEST(ProxyResolver, ASystemThatDoesNotAnswerInTimeIsAConnectionFailureAndIsAskedOnlyOnce) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));

  for (int request = 0; request < 3; ++request) {
    try {
      resolver.proxy_for("https://panel.example/", 100ms);
      FAIL() << "answered without the system";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpFailure::kConnection);
    }
    resolver.forget("https://panel.example/");  // a lookup still running is not dropped
  }
  system.answer();

  EXPECT_EQ(resolver.proxy_for("https://panel.example/", kWait), "http://proxy.example:3128");
  EXPECT_EQ(system.asked(), 1);
}

TEST(ProxyResolver, AQuestionAskedAheadIsTheOneTheRequestWaitsFor) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));
  resolver.ask_ahead("https://panel.example/api/maintenance-status");
  for (int tick = 0; tick < 500 && system.asked() == 0; ++tick) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(system.asked(), 1) << "not asked before any request";
  system.answer();

  EXPECT_EQ(resolver.proxy_for("https://panel.example/api/launcher/register", kWait), "http://proxy.example:3128");
  EXPECT_EQ(system.asked(), 1);

  // Where the environment decides, nothing is asked ahead either.
  FakeSystem untouched;
  ProxyResolver by_environment(untouched.lookup(), environment_of({{"https_proxy", "http://env.example:8080"}}));
  by_environment.ask_ahead("https://panel.example/");
  EXPECT_THAT(untouched.asked, ::testing::IsEmpty());
}

TEST(ProxyResolver, RequestsOfSeveralThreadsShareOneLookup) {
  HeldSystem system;
  ProxyResolver resolver(system.lookup(), environment_of({}));
  std::vector<std::thread> requests;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t) {
    requests.emplace_back([&] { answered += resolver.proxy_for("https://panel.example/", kWait) ? 1 : 0; });
  }
  std::this_thread::sleep_for(100ms);
  system.answer();
  for (auto& request : requests) request.join();

  EXPECT_EQ(answered, 4);
  EXPECT_EQ(system.asked(), 1);
}

}  // namespace
}  // namespace ketrona
