#include "net/curl_url.h"

namespace ketrona {

ParsedUrl parse_url(const std::string& text, unsigned int flags) {
  ParsedUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
  return url;
}

ParsedUrl parse_proxy_address(const std::string& proxy) {
  return parse_url(proxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
}

std::string url_part(const ParsedUrl& url, CURLUPart which, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK) return "";
  std::string copy = text;
  curl_free(text);
  return copy;
}

}  // namespace ketrona
