#include "ketrona-doctor/presented_certificate.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace ketrona::doctor {
namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// The value of the field `name` ("Issuer") among the certificate's fields ("Issuer:CN = ...").
std::string field(const curl_slist* fields, std::string_view name) {
  for (const curl_slist* item = fields; item != nullptr; item = item->next) {
    const std::string_view text = item->data;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':') {
      return std::string(text.substr(name.size() + 1));
    }
  }
  return {};
}

}  // namespace

std::optional<PresentedCertificate> presented_certificate(const std::string& url, const std::string& proxy,
                                                          std::chrono::milliseconds timeout) {
  const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return std::nullopt;
  CURL* e = easy.get();
  const long milliseconds = static_cast<long>(timeout.count());
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
  // To read what the server shows, not to trust it: no request is sent on this connection.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, milliseconds);
  // The route has read the environment's no_proxy already.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  if (curl_easy_perform(e) != CURLE_OK) return std::nullopt;
  curl_certinfo* chain = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CERTINFO, &chain) != CURLE_OK || chain == nullptr || chain->num_of_certs < 1) {
    return std::nullopt;
  }
  const curl_slist* leaf = chain->certinfo[0];
  const curl_slist* top = chain->certinfo[chain->num_of_certs - 1];
  return PresentedCertificate{.subject = field(leaf, "Subject"),
                              .issuer = field(leaf, "Issuer"),
                              .top_issuer = field(top, "Issuer"),
                              .expires = field(leaf, "Expire date")};
}

}  // namespace ketrona::doctor
