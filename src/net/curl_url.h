#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace ketrona {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// A URL as libcurl parses it, so that the launcher reads addresses exactly as its transfers will.
using ParsedUrl = std::unique_ptr<CURLU, UrlFree>;

// `text` parsed with libcurl's flags (CURLU_*); null when it is no URL libcurl accepts.
ParsedUrl parse_url(const std::string& text, unsigned int flags = 0);
// A proxy address as CURLOPT_PROXY reads one: a missing scheme is http's.
ParsedUrl parse_proxy_address(const std::string& proxy);
// One part of a parsed URL (CURLUPART_*); "" when it has none.
std::string url_part(const ParsedUrl& url, CURLUPart which, unsigned int flags = 0);

}  // namespace ketrona
