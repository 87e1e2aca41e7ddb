#include "ketrona-doctor/proxy_route.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ketrona::doctor {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlFree>;

// A proxy address as libcurl reads one: a missing scheme is http.
ParsedUrl parse_proxy(const std::string& proxy) {
  ParsedUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK) {
    return nullptr;
  }
  return url;
}

std::optional<std::string> part(const ParsedUrl& url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy = text;
  curl_free(text);
  return copy;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// no_proxy as libcurl reads it: "*", or a list of names that match the host itself or a domain above it.
bool exempted(const std::string& host, std::string_view no_proxy) {
  const std::string name = lower(host);
  while (!no_proxy.empty()) {
    const std::size_t end = std::min(no_proxy.find(','), no_proxy.size());
    std::string_view entry = no_proxy.substr(0, end);
    no_proxy.remove_prefix(std::min(end + 1, no_proxy.size()));
    entry.remove_prefix(std::min(entry.find_first_not_of(" \t"), entry.size()));
    entry = entry.substr(0, entry.find_last_not_of(" \t") + 1);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    const std::string wanted = lower(std::string(entry));
    if (name == wanted || (name.size() > wanted.size() && name.ends_with("." + wanted))) return true;
  }
  return false;
}

}  // namespace

ProxyRoute proxy_route(const std::string& url, const Environment& environment, ProxyResolver& resolver,
                       std::chrono::milliseconds wait) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const auto value = environment(name);
    if (!value || value->empty()) continue;
    const ParsedUrl target(curl_url());
    const auto host = target && curl_url_set(target.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
                          ? part(target, CURLUPART_HOST)
                          : std::nullopt;
    for (const char* exemption : {"no_proxy", "NO_PROXY"}) {
      if (const auto list = environment(exemption); list && host && exempted(*host, *list)) {
        return {ProxyRoute::Source::kEnvironment, exemption, std::nullopt};
      }
    }
    return {ProxyRoute::Source::kEnvironment, name, *value};
  }
  const std::optional<std::string> proxy = resolver.proxy_for(url, wait);
  return {ProxyRoute::Source::kDesktop, {}, proxy && !proxy->empty() ? proxy : std::nullopt};
}

std::optional<std::string> proxy_without_login(const std::string& proxy) {
  const ParsedUrl url = parse_proxy(proxy);
  if (!url) return std::nullopt;
  const auto scheme = part(url, CURLUPART_SCHEME);
  const auto host = part(url, CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  // libcurl's own default for a proxy named without a port.
  const std::string port = part(url, CURLUPART_PORT).value_or(*scheme == "https" ? "443" : "1080");
  return *scheme + "://" + *host + ":" + port;
}

bool proxy_has_login(const std::string& proxy) {
  const ParsedUrl url = parse_proxy(proxy);
  return url && (part(url, CURLUPART_USER) || part(url, CURLUPART_PASSWORD));
}

std::vector<std::string> proxy_logins(const std::string& proxy) {
  const ParsedUrl url = parse_proxy(proxy);
  if (!url) return {};
  std::vector<std::string> logins;
  for (const unsigned int flags : {0U, static_cast<unsigned int>(CURLU_URLDECODE)}) {
    const auto user = part(url, CURLUPART_USER, flags);
    const auto password = part(url, CURLUPART_PASSWORD, flags);
    if (user && password) logins.push_back(*user + ":" + *password);
    if (password) logins.push_back(*password);
  }
  return logins;
}

}  // namespace ketrona::doctor
