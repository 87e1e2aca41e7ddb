#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ketrona {

// A variable of the environment, nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The values of the environment's variables that name a proxy for an https address, in the order
// libcurl reads them (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY); empty values left out.
std::vector<std::string> environment_proxies(const Environment& environment);

// Which proxy each request takes, as the user's other programs choose it. The environment comes
// first, as libcurl has always read it: when it names a proxy for https, the choice stays libcurl's,
// no_proxy included. Otherwise the system is asked (the desktop's settings and PAC files), through a
// lookup that may take long, a PAC file to fetch and run: its answer for an origin is kept for a
// while, one lookup per origin runs at a time, on a thread of its own, and a request waits for it no
// longer than its own time-out. The environment's no_proxy still applies to what the system names,
// since libcurl reads it for any proxy. Safe to use from several threads at once.
class ProxyResolver {
 public:
  using Clock = std::chrono::steady_clock;
  // The system's proxies for an origin ("https://host:port/"), as system_proxies_for names them.
  using Lookup = std::function<std::vector<std::string>(const std::string& origin)>;
  // Long beside the 30 s between polls, so that most requests find the answer kept; short enough
  // that changed settings soon apply. A request that cannot connect drops the answer at once.
  static constexpr std::chrono::minutes kAnswerLife{5};

  explicit ProxyResolver(Lookup lookup, Environment environment = process_environment);

  // The proxy for a request to `url`, as CURLOPT_PROXY takes it: nullopt leaves the choice to
  // libcurl's reading of the environment; "" is a direct connection; else the first proxy the system
  // names that libcurl can speak (a direct connection when it names none). Throws
  // HttpError(kConnection) when the system has not answered within `wait`.
  std::optional<std::string> proxy_for(const std::string& url, std::chrono::milliseconds wait,
                                       Clock::time_point now = Clock::now());
  // Starts asking the system about url's origin, unless the environment decides or an answer is kept
  // or on its way, so that a request to come finds it ready: the first lookup loads the desktop's
  // plugins, a PAC runner among them. Never fails; the request asks again.
  void ask_ahead(const std::string& url) noexcept;
  // Drops the kept answer for url's origin (not one still being looked up), so that the next request
  // asks again: for a request that could not connect through it.
  void forget(const std::string& url);

 private:
  struct Answer {
    std::shared_future<std::vector<std::string>> proxies;
    Clock::time_point asked_at;
  };
  // url's origin, when the system is to be asked about it: not when the environment names a proxy,
  // nor for what is no URL.
  [[nodiscard]] std::optional<std::string> origin_to_ask(const std::string& url) const;
  std::shared_future<std::vector<std::string>> answer_for(const std::string& origin, Clock::time_point now);

  const Lookup lookup_;
  const Environment environment_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;  // by origin; guarded by mutex_
};

// The one resolver of the process over the system's proxies, for the launcher's client.
std::shared_ptr<ProxyResolver> system_proxy_resolver();

}  // namespace ketrona
