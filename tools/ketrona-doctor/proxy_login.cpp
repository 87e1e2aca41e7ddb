#include "ketrona-doctor/proxy_login.h"

#include "net/curl_url.h"

namespace ketrona::doctor {
bool proxy_has_login(const std::string& proxy) {
  const ParsedUrl url = parse_proxy_address(proxy);
  return url && (!url_part(url, CURLUPART_USER).empty() || !url_part(url, CURLUPART_PASSWORD).empty());
}

std::vector<std::string> proxy_logins(const std::string& proxy) {
  const ParsedUrl url = parse_proxy_address(proxy);
  if (!url) return {};
  std::vector<std::string> logins;
  for (const unsigned int flags : {0U, static_cast<unsigned int>(CURLU_URLDECODE)}) {
    const std::string password = url_part(url, CURLUPART_PASSWORD, flags);
    if (password.empty()) continue;
    logins.push_back(url_part(url, CURLUPART_USER, flags) + ":" + password);
    logins.push_back(password);
  }
  return logins;
}

}  // namespace ketrona::doctor
