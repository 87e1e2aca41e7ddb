#include "net/proxy_resolver.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "net/http_client.h"
#include "platform/network/system_proxy.h"

namespace ketrona {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlFree>;

ParsedUrl parse(const std::string& text, unsigned int flags) {
  ParsedUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
  return url;
}

std::string part(const ParsedUrl& url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK) return "";
  std::string copy = text;
  curl_free(text);
  return copy;
}

// "https://host:port/" of a request's URL: what the system is asked about. Neither the path nor the
// query reaches a PAC file (as browsers keep them from it): the poll's query holds the device
// identifier. Nullopt for what is no URL libcurl would fetch, which then fails as it always has.
std::optional<std::string> origin_of(const std::string& url) {
  const ParsedUrl parsed = parse(url, 0);
  if (!parsed) return std::nullopt;
  for (const CURLUPart dropped :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl_url_set(parsed.get(), dropped, nullptr, 0);
  }
  if (curl_url_set(parsed.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK) return std::nullopt;
  std::string origin = part(parsed, CURLUPART_URL);
  if (origin.empty()) return std::nullopt;
  return origin;
}

// A proxy the system names, as CURLOPT_PROXY takes it: "" for a direct connection; nullopt for one
// that libcurl cannot speak or that is no valid address.
std::optional<std::string> curl_proxy(const std::string& named) {
  if (named == "direct://") return "";
  const ParsedUrl parsed = parse(named, CURLU_NON_SUPPORT_SCHEME);
  if (!parsed || part(parsed, CURLUPART_HOST).empty()) return std::nullopt;
  const std::string scheme = part(parsed, CURLUPART_SCHEME);
  for (const std::string_view spoken : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == spoken) return named;
  }
  // libproxy's SOCKS of no stated version; libcurl would take it for SOCKS4. Qt and GLib try SOCKS5.
  if (scheme == "socks") return "socks5" + named.substr(scheme.size());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  // Read while requests run on other threads, as libcurl reads it; nothing in the launcher sets it.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return value;
}

std::vector<std::string> environment_proxies(const Environment& environment) {
  std::vector<std::string> proxies;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (auto value = environment(name); value && !value->empty()) proxies.push_back(std::move(*value));
  }
  return proxies;
}

ProxyResolver::ProxyResolver(Lookup lookup, Environment environment)
    : lookup_(std::move(lookup)), environment_(std::move(environment)) {}

std::optional<std::string> ProxyResolver::proxy_for(const std::string& url, std::chrono::milliseconds wait,
                                                    Clock::time_point now) {
  const std::optional<std::string> origin = origin_to_ask(url);
  if (!origin) return std::nullopt;
  const std::shared_future<std::vector<std::string>> answer = answer_for(*origin, now);
  if (answer.wait_for(wait) != std::future_status::ready) {
    throw HttpError(HttpFailure::kConnection,
                    "the system named no proxy within " + std::to_string(wait.count()) + " ms");
  }
  for (const std::string& named : answer.get()) {
    if (std::optional<std::string> proxy = curl_proxy(named)) return proxy;
  }
  return "";
}

void ProxyResolver::ask_ahead(const std::string& url) noexcept {
  try {
    if (const std::optional<std::string> origin = origin_to_ask(url)) answer_for(*origin, Clock::now());
  } catch (...) {
    // No thread to ask on: the request will try again, and fail as it should.
  }
}

void ProxyResolver::forget(const std::string& url) {
  const std::optional<std::string> origin = origin_of(url);
  if (!origin) return;
  const std::lock_guard lock(mutex_);
  const auto kept = answers_.find(*origin);
  if (kept != answers_.end() && kept->second.proxies.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    answers_.erase(kept);
  }
}

std::optional<std::string> ProxyResolver::origin_to_ask(const std::string& url) const {
  if (!environment_proxies(environment_).empty()) return std::nullopt;
  return origin_of(url);
}

std::shared_future<std::vector<std::string>> ProxyResolver::answer_for(const std::string& origin,
                                                                       Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (const auto kept = answers_.find(origin); kept != answers_.end()) {
    const bool asking = kept->second.proxies.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (asking || now - kept->second.asked_at < kAnswerLife) return kept->second.proxies;
  }
  std::promise<std::vector<std::string>> promise;
  std::shared_future<std::vector<std::string>> answer = promise.get_future().share();
  try {
    // Detached: a lookup that never ends (a PAC server that accepts and stays silent) must not hold
    // the request that started it, nor the process at its exit.
    std::thread([lookup = lookup_, origin, promise = std::move(promise)]() mutable {
      try {
        promise.set_value(lookup(origin));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    }).detach();
  } catch (const std::system_error& e) {
    throw HttpError(HttpFailure::kOther, std::string("cannot ask the system for its proxy: ") + e.what());
  }
  answers_[origin] = {answer, now};
  return answer;
}

std::shared_ptr<ProxyResolver> system_proxy_resolver() {
  // Never destroyed: detached threads may still ask it while the process ends.
  static auto& resolver = *new std::shared_ptr<ProxyResolver>(std::make_shared<ProxyResolver>(system_proxies_for));
  return resolver;
}

}  // namespace ketrona
