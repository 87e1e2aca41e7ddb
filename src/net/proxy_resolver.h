#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/environment_proxy.h"
#include "platform/network/system_proxy.h"

namespace ketrona {

// Which source decided a request's route.
enum class RouteSource {
  kEnvironment,       // https_proxy, all_proxy or no_proxy, as libcurl reads them
  kDesktopSettings,   // the desktop's proxy settings (GNOME, KDE, System Settings)
  kPacFile,           // the PAC file that the desktop's settings name
  kPacFileUnfetched,  // that PAC file could not be fetched: a direct connection, as browsers take
  kSystemUnanswered,  // the system gave no answer within its bound: a direct connection
};

// What the source is called where people read it: "environment", "PAC file" and so on.
std::string_view route_source_name(RouteSource source);

// The route of a request: the proxy it takes and which source decided.
struct ProxyRoute {
  RouteSource source = RouteSource::kDesktopSettings;
  std::string proxy;  // as CURLOPT_PROXY takes it, login included; "" for a direct connection

  // The proxy as it may be shown ("http://proxy.example:3128"): never a login; "direct" for none.
  // (libcurl fails the request on an address it cannot read: the route then shows no part of it.)
  [[nodiscard]] std::string shown() const;
};

// Which route each request takes, as the user's other programs choose it. The environment comes
// first, read as libcurl reads it: when it names a proxy, it alone decides. Otherwise the system is
// asked (the desktop's settings and PAC files), through a lookup that may take long, a PAC file to
// fetch and run: its answer for an origin is kept for a while, one lookup per origin runs at a time,
// on a thread of its own, and a request waits for it no longer than the lookup's bound and its own
// time-out. A lookup that gives no answer within its bound, and a PAC file that could not be fetched,
// mean a direct connection, as browsers take it, for kRetryAfter: then a request asks again. The
// environment's no_proxy applies to what the system names, as libcurl applies it to any proxy. Safe
// to use from several threads at once.
class ProxyResolver {
 public:
  using Clock = std::chrono::steady_clock;
  // The system's answer for an origin ("https://host:port/"), as system_proxies_for gives it.
  using Lookup = std::function<std::optional<SystemProxies>(const std::string& origin)>;
  // Long beside the 30 s between polls, so that most requests find the answer kept; short enough
  // that changed settings soon apply. A request that cannot connect drops the answer at once.
  static constexpr std::chrono::minutes kAnswerLife{5};
  // How long a direct connection stands in for an answer the system could not give, so that the
  // requests of one start do not each wait out the bound; the next poll asks again.
  static constexpr std::chrono::seconds kRetryAfter{30};

  explicit ProxyResolver(Lookup lookup, Environment environment = process_environment,
                         std::chrono::milliseconds lookup_bound = kSystemProxyBound);

  // The route of a request to `url`; nullopt for what is no URL, which libcurl then refuses as it
  // always has. Throws HttpError(kConnection) when `wait` (what is left of the request's time-out)
  // passes before the system has answered or reached its bound.
  std::optional<ProxyRoute> route_for(const std::string& url, std::chrono::milliseconds wait,
                                      Clock::time_point now = Clock::now());
  // Starts asking the system about url's origin, unless the environment decides or an answer is kept
  // or on its way, so that a request to come finds it ready. Never fails; the request asks again.
  void ask_ahead(const std::string& url) noexcept;
  // Drops the kept answer for url's origin (not one still being looked up within its bound), so that
  // the next request asks again: for a request that could not connect on the route it gave.
  void forget(const std::string& url);

 private:
  struct Question {
    std::shared_future<std::optional<SystemProxies>> answer;
    Clock::time_point asked_at;
  };
  // The question about an origin: the one whose answer is kept or on its way, else a new one.
  Question question_for(const std::string& origin, Clock::time_point now);
  // Whether the question's answer, or the direct connection that stands in for it, still holds.
  [[nodiscard]] bool holds(const Question& question, Clock::time_point now) const;

  const Lookup lookup_;
  const Environment environment_;
  const std::chrono::milliseconds lookup_bound_;
  std::mutex mutex_;
  std::map<std::string, Question> questions_;  // by origin; guarded by mutex_
};

// The one resolver of the process over the system's proxies, for the launcher's client.
std::shared_ptr<ProxyResolver> system_proxy_resolver();

}  // namespace ketrona
