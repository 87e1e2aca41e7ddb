#include "net/environment_proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ketrona {
namespace {

constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

// A variable as libcurl's curl_getenv reads it: an empty value is no value.
std::optional<std::string> variable(const Environment& environment, const std::string& name) {
  std::optional<std::string> value = environment(name.c_str());
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool same_text(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A host name against one name of the list: itself, or a domain above it.
bool names_host(std::string_view token, std::string_view name) {
  if (token.ends_with('.')) token.remove_suffix(1);
  if (token.starts_with('.')) token.remove_prefix(1);
  if (token.size() == name.size()) return same_text(token, name);
  return token.size() < name.size() && name[name.size() - token.size() - 1] == '.' &&
         same_text(token, name.substr(name.size() - token.size()));
}

// An IPv4 address against "a.b.c.d" or "a.b.c.d/bits" (bits read as atoi reads them, so "8x" is 8 and
// "x" 0; 0 and 32 ask for the address itself).
bool names_address(std::string_view token, const in_addr& address) {
  long bits = 0;
  if (const std::size_t slash = token.find('/'); slash != std::string_view::npos) {
    bits = std::strtol(std::string(token.substr(slash + 1)).c_str(), nullptr, 10);
    token = token.substr(0, slash);
  }
  in_addr network{};
  if (bits < 0 || bits > 32 || ::inet_pton(AF_INET, std::string(token).c_str(), &network) != 1) return false;
  if (bits == 0 || bits == 32) return network.s_addr == address.s_addr;
  const std::uint32_t mask = 0xFFFFFFFFU << (32 - bits);
  return ((ntohl(network.s_addr) ^ ntohl(address.s_addr)) & mask) == 0;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  // Read while requests run on other threads, as libcurl reads it; nothing in the launcher sets it.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return value;
}

bool environment_names_a_proxy(const Environment& environment) {
  return std::any_of(std::begin(kProxyVariables), std::end(kProxyVariables),
                     [&](const char* name) { return variable(environment, name).has_value(); });
}

std::string environment_proxy(const Environment& environment, std::string_view scheme) {
  std::string name;
  for (const char c : scheme) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  name += "_proxy";
  std::optional<std::string> proxy = variable(environment, name);
  if (!proxy && name != "http_proxy") {
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return std::toupper(c); });
    proxy = variable(environment, name);
  }
  if (!proxy) proxy = variable(environment, "all_proxy");
  if (!proxy) proxy = variable(environment, "ALL_PROXY");
  return proxy.value_or("");
}

bool no_proxy_covers(const Environment& environment, std::string_view host) {
  std::optional<std::string> list = variable(environment, "no_proxy");
  if (!list) list = variable(environment, "NO_PROXY");
  if (!list || host.empty()) return false;
  if (*list == "*") return true;
  // libcurl matches the host as it connects to it: no brackets, no final dot.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.ends_with('.')) host.remove_suffix(1);
  in_addr address{};
  const bool ipv4 = ::inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
  const std::string_view names = *list;
  for (std::size_t at = 0; at < names.size();) {
    if (is_blank(names[at]) || names[at] == ',') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < names.size() && !is_blank(names[end]) && names[end] != ',') ++end;
    const std::string_view token = names.substr(at, end - at);
    if (ipv4 ? names_address(token, address) : names_host(token, host)) return true;
    at = end;
  }
  return false;
}

}  // namespace ketrona
