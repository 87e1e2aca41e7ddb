#include "net/proxy_logins.h"

#include <string_view>

namespace ketrona {
namespace {

// What stands before the host: after the scheme, up to the last "@" (a password may hold an
// unescaped "/" or "@" when the address is malformed, which is when libcurl quotes it).
std::string_view login_of(std::string_view proxy) {
  const std::size_t scheme_end = proxy.find("://");
  const std::size_t begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos || at <= begin) return {};
  return proxy.substr(begin, at - begin);
}

}  // namespace

std::string without_proxy_logins(std::string text, const std::vector<std::string>& proxies) {
  constexpr std::string_view kHidden = "***";
  for (const std::string& proxy : proxies) {
    const std::string_view login = login_of(proxy);
    if (login.empty()) continue;
    for (std::size_t at = text.find(login); at != std::string::npos; at = text.find(login, at + kHidden.size())) {
      text.replace(at, login.size(), kHidden);
    }
  }
  return text;
}

}  // namespace ketrona
