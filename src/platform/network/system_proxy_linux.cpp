#include <proxy.h>

#include "platform/network/system_proxy.h"

namespace ketrona {

std::vector<std::string> system_proxies_for(const std::string& url) {
  // Made on first use and kept for the process, as libproxy's other users keep theirs: libproxy 0.4
  // crashes when a factory whose JavaScript PAC runner has run is freed, and making one loads every
  // module of its desktop (a helper process for GNOME's settings, a JavaScript engine for PAC files).
  static pxProxyFactory* const factory = px_proxy_factory_new();
  std::vector<std::string> proxies;
  if (factory == nullptr) return proxies;
  char** const named = px_proxy_factory_get_proxies(factory, url.c_str());
  for (char** entry = named; entry != nullptr && *entry != nullptr; ++entry) proxies.emplace_back(*entry);
  px_proxy_factory_free_proxies(named);
  return proxies;
}

}  // namespace ketrona
