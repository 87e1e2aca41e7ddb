#include "net/proxy_resolver.h"

#include <system_error>
#include <thread>
#include <utility>

#include "net/curl_url.h"
#include "net/http_client.h"
#include "net/proxy_entries.h"

namespace ketrona {
namespace {

// "https://host:port/" of a request's URL: what the system is asked about. Neither the path nor the
// query reaches a PAC file (as browsers keep them from it): the poll's query holds the device
// identifier.
std::optional<std::string> origin_of(const ParsedUrl& url) {
  const ParsedUrl origin(curl_url_dup(url.get()));
  if (!origin) return std::nullopt;
  for (const CURLUPart dropped :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl_url_set(origin.get(), dropped, nullptr, 0);
  }
  if (curl_url_set(origin.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK) return std::nullopt;
  std::string text = url_part(origin, CURLUPART_URL);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> origin_of(const std::string& url) {
  const ParsedUrl parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  return origin_of(parsed);
}

bool ready(const std::shared_future<std::optional<SystemProxies>>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// An answer to keep for kAnswerLife: not none, nor a PAC file that could not be fetched, which is
// fetched again sooner.
bool keepable(const std::optional<SystemProxies>& answer) {
  return answer && (!answer->pac_file || answer->pac_fetched);
}

// The route that the system's answer gives.
ProxyRoute route_of(const std::optional<SystemProxies>& answer) {
  if (!answer) return {RouteSource::kSystemUnanswered, ""};
  if (!answer->pac_file) return {RouteSource::kDesktopSettings, proxy_of_list(answer->proxies)};
  if (!answer->pac_fetched) return {RouteSource::kPacFileUnfetched, ""};
  return {RouteSource::kPacFile,
          answer->pac_answer ? proxy_of_pac_answer(*answer->pac_answer) : proxy_of_list(answer->proxies)};
}

}  // namespace

std::string_view route_source_name(RouteSource source) {
  switch (source) {
    case RouteSource::kEnvironment: return "environment";
    case RouteSource::kDesktopSettings: return "desktop settings";
    case RouteSource::kPacFile: return "PAC file";
    case RouteSource::kPacFileUnfetched: return "PAC file that could not be fetched";
    case RouteSource::kSystemUnanswered: return "desktop settings that gave no answer in time";
  }
  return "";
}

std::string ProxyRoute::shown() const {
  if (proxy.empty()) return "direct";
  const ParsedUrl parsed = parse_proxy_address(proxy);
  if (!parsed) return "an address that is no URL";  // whatever it holds, a login perhaps, stays unsaid
  curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  std::string text = url_part(parsed, CURLUPART_URL);
  if (text.ends_with('/')) text.pop_back();
  return text;
}

ProxyResolver::ProxyResolver(Lookup lookup, Environment environment, std::chrono::milliseconds lookup_bound)
    : lookup_(std::move(lookup)), environment_(std::move(environment)), lookup_bound_(lookup_bound) {}

std::optional<ProxyRoute> ProxyResolver::route_for(const std::string& url, std::chrono::milliseconds wait,
                                                   Clock::time_point now) {
  const ParsedUrl parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  const std::string host = url_part(parsed, CURLUPART_HOST);
  if (environment_names_a_proxy(environment_)) {
    if (no_proxy_covers(environment_, host)) return ProxyRoute{RouteSource::kEnvironment, ""};
    return ProxyRoute{RouteSource::kEnvironment, environment_proxy(environment_, url_part(parsed, CURLUPART_SCHEME))};
  }
  const std::optional<std::string> origin = origin_of(parsed);
  if (!origin) return std::nullopt;
  const Question question = question_for(*origin, now);
  const auto bound_left =
      std::chrono::duration_cast<std::chrono::milliseconds>(question.asked_at + lookup_bound_ - now);
  if (question.answer.wait_for(std::min(wait, bound_left)) != std::future_status::ready) {
    if (wait < bound_left) {
      throw HttpError(HttpFailure::kConnection,
                      "the system named no proxy within " + std::to_string(wait.count()) + " ms");
    }
    // Past its bound (on Linux its helper has been ended): never an answer, whatever it says later.
    return ProxyRoute{RouteSource::kSystemUnanswered, ""};
  }
  ProxyRoute route = route_of(question.answer.get());
  if (!route.proxy.empty() && no_proxy_covers(environment_, host)) return ProxyRoute{RouteSource::kEnvironment, ""};
  return route;
}

void ProxyResolver::ask_ahead(const std::string& url) noexcept {
  try {
    if (environment_names_a_proxy(environment_)) return;
    if (const std::optional<std::string> origin = origin_of(url)) question_for(*origin, Clock::now());
  } catch (...) {
    // No thread to ask on: the request will try again.
  }
}

void ProxyResolver::forget(const std::string& url) {
  const std::optional<std::string> origin = origin_of(url);
  if (!origin) return;
  const Clock::time_point now = Clock::now();
  const std::lock_guard lock(mutex_);
  const auto kept = questions_.find(*origin);
  if (kept != questions_.end() && (ready(kept->second.answer) || now - kept->second.asked_at >= lookup_bound_)) {
    questions_.erase(kept);
  }
}

bool ProxyResolver::holds(const Question& question, Clock::time_point now) const {
  const auto age = now - question.asked_at;
  if (!ready(question.answer)) return age < std::max<Clock::duration>(lookup_bound_, kRetryAfter);
  return age < (keepable(question.answer.get()) ? Clock::duration(kAnswerLife) : Clock::duration(kRetryAfter));
}

ProxyResolver::Question ProxyResolver::question_for(const std::string& origin, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (const auto kept = questions_.find(origin); kept != questions_.end() && holds(kept->second, now)) {
    return kept->second;
  }
  std::promise<std::optional<SystemProxies>> promise;
  Question question{promise.get_future().share(), now};
  try {
    // Detached: a lookup left past its bound must not hold the request that started it, nor the
    // process at its exit.
    std::thread([lookup = lookup_, origin, promise = std::move(promise)]() mutable {
      std::optional<SystemProxies> answer;
      try {
        answer = lookup(origin);
      } catch (...) {
        // No answer, as from a system that stays silent.
      }
      promise.set_value(std::move(answer));
    }).detach();
  } catch (const std::system_error& e) {
    throw HttpError(HttpFailure::kOther, std::string("cannot ask the system for its proxy: ") + e.what());
  }
  questions_[origin] = question;
  return question;
}

std::shared_ptr<ProxyResolver> system_proxy_resolver() {
  // Never destroyed: detached threads may still ask it while the process ends.
  static auto& resolver = *new std::shared_ptr<ProxyResolver>(std::make_shared<ProxyResolver>(system_proxies_for));
  return resolver;
}

}  // namespace ketrona
