#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

namespace ketrona {
namespace {

struct Case {
  const char* curl_tls;  // as curl_version_info names it
  const char* openssl;   // the linked OpenSSL's version
  bool usable;
};

TEST(TlsLibrary, OnlyTheLinkedOpenSslCarriesTheRequests) {
  const Case cases[] = {
      {"OpenSSL/3.0.11", "3.0.11", true},
      {"OpenSSL/3.5.1", "3.6.0", false},                     // two copies of OpenSSL in one process
      {"(SecureTransport) OpenSSL/3.0.11", "3.0.11", true},  // built with several, OpenSSL in use
      {"SecureTransport (OpenSSL/3.0.11)", "3.0.11", false},
      {"LibreSSL/3.3.6", "3.0.11", false},
      {"", "3.0.11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curl_tls);
    const std::string why = tls_library_mismatch(c.curl_tls, c.openssl);
    EXPECT_EQ(why.empty(), c.usable) << why;
    if (!c.usable) {
      EXPECT_NE(why.find(std::string("OpenSSL/") + c.openssl), std::string::npos) << why;
    }
  }
  EXPECT_NE(tls_library_mismatch("", "3.0.11").find("no TLS library"), std::string::npos);
}

TEST(TlsLibrary, ThisBuildsLibcurlUsesTheLinkedOpenSsl) { EXPECT_EQ(tls_library_mismatch(), ""); }

}  // namespace
}  // namespace ketrona
