// ketrona-proxy-lookup URL: asks libproxy which proxies the desktop names for URL (GNOME's or KDE's
// settings, and the PAC file they name) and writes them, with libproxy's account of the question, to
// its standard output (libproxy_account_linux.h). The launcher runs it for each question and ends it when
// it takes too long: libproxy 0.4 fetches a PAC file with no time-out. Never run by hand.
#include <proxy.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/network/libproxy_account_linux.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // libproxy tells its reasoning on std::cerr when asked to; nothing else in this program writes there.
  ::setenv("_PX_DEBUG", "1", 1);  // NOLINT(concurrency-mt-unsafe): before libproxy starts any thread
  std::ostringstream account;
  std::cerr.rdbuf(account.rdbuf());
  pxProxyFactory* const factory = px_proxy_factory_new();
  char** const named = factory == nullptr ? nullptr : px_proxy_factory_get_proxies(factory, argv[1]);
  if (named == nullptr) return 1;
  std::vector<std::string> proxies;
  for (char** entry = named; *entry != nullptr; ++entry) proxies.emplace_back(*entry);
  const bool written = ketrona::write_lookup_output(stdout, proxies, account.str());
  // Not through exit(): libproxy 0.4 may crash while its modules are torn down, and nothing here
  // needs tidying (the factory is never freed for the same reason).
  std::_Exit(written ? 0 : 1);
}
