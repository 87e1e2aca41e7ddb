#include "service/http_failure.h"

namespace ketrona {

HttpFailure classify_failure(CURLcode code, HopPhase phase) {
  switch (code) {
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
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpFailure::tls;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return HttpFailure::connection;
    case CURLE_OPERATION_TIMEDOUT:
      // Only connecting has a libcurl time-out; waits for data are the watchdog's.
      return phase == HopPhase::connecting ? HttpFailure::connection : HttpFailure::read_timeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // A reset before any answer is a lost connection (a failed proxy tunnel included); once an
      // answer has begun it is a cut answer.
      return phase == HopPhase::answering ? HttpFailure::other : HttpFailure::connection;
    default: return HttpFailure::other;
  }
}

}  // namespace ketrona
