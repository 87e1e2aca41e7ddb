#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ketrona {

// A variable of the environment, nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The environment's proxy variables read as libcurl 7.88 reads them, so that a proxy the environment
// names takes the same route from the launcher as from curl. A variable set to "" counts as not set.

// Whether the environment names a proxy for any request: http_proxy, https_proxy, HTTPS_PROXY,
// all_proxy or ALL_PROXY. (libcurl never reads HTTP_PROXY, which a web server's CGI scripts could be
// handed from a request's header.)
bool environment_names_a_proxy(const Environment& environment);

// The proxy that the environment names for a request of this scheme ("https"), as CURLOPT_PROXY takes
// it; "" for none. https_proxy (else HTTPS_PROXY), else all_proxy (else ALL_PROXY); for "http" the
// lower-case http_proxy alone: http_proxy never carries an https request.
std::string environment_proxy(const Environment& environment, std::string_view scheme);

// Whether no_proxy (else NO_PROXY) sends requests to `host` (as a URL names it: "[::1]" for IPv6)
// around every proxy: "*" alone names every host; otherwise each name of the list, separated by commas
// or blanks, names itself and the hosts below it ("example.com" and ".example.com" both name
// "www.example.com"), and an IPv4 address with "/bits" names its network.
bool no_proxy_covers(const Environment& environment, std::string_view host);

}  // namespace ketrona
