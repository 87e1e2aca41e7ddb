#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ketrona {

// The proxy a request takes, as CURLOPT_PROXY takes it ("" for a direct connection), from what the
// system names. Each proxy gets a port: libcurl would take 1080 for any proxy named without one.

// The first usable entry of a PAC file's answer ("PROXY a:3128; HTTPS b; DIRECT"), read as browsers
// read it: PROXY and HTTP name an HTTP proxy (port 80 unless given), HTTPS one spoken to over TLS
// (443), SOCKS and SOCKS4 a SOCKS4 proxy and SOCKS5 a SOCKS5 proxy that resolves names itself
// (1080), DIRECT a direct connection. Entries of another kind or form are passed over; an answer
// with none left is a direct connection.
std::string proxy_of_pac_answer(std::string_view answer);

// The first proxy of the system's list (URLs: "direct://", "http://host:port", "socks://host") that
// libcurl can speak: HTTP, HTTPS, SOCKS4, SOCKS4a, SOCKS5; libproxy's SOCKS of no stated version is
// taken for SOCKS5, as Qt and GLib take it. Entries of another kind or no valid address are passed
// over; a list with none left is a direct connection.
std::string proxy_of_list(const std::vector<std::string>& named);

}  // namespace ketrona
