#include "net/http_failure.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace ketrona {

HttpFailure classify_failure(int curl_code, HopPhase phase) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpFailure::kTls;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return HttpFailure::kConnection;
    case CURLE_OPERATION_TIMEDOUT:
      // Only connecting has a libcurl time-out; waits for data are the watchdog's.
      return phase == HopPhase::kConnecting ? HttpFailure::kConnection : HttpFailure::kReadTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // A reset before any answer is a lost connection (a failed proxy tunnel included); once an
      // answer has begun it is a cut answer.
      return phase == HopPhase::kAnswering ? HttpFailure::kOther : HttpFailure::kConnection;
    default: return HttpFailure::kOther;
  }
}

CertificateProblem classify_certificate_problem(long verify_result) {
  switch (verify_result) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:  // libcurl's own check marks its refusal so: !X509_V_OK
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return CertificateProblem::kWrongName;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return CertificateProblem::kUnknownIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED: return CertificateProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return CertificateProblem::kNotYetValid;
    default: return CertificateProblem::kOther;
  }
}

}  // namespace ketrona
