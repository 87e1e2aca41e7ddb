#pragma once

#include "net/http_client.h"

namespace ketrona {

// How far the current hop of a request had come when it failed.
enum class HopPhase {
  kConnecting,  // resolving, TCP or TLS handshake
  kConnected,   // the request may be on its way; no answer yet
  kAnswering,   // the status line of an answer has arrived
};

// The class of a libcurl failure (a CURLcode), for the launcher's messages. A time-out of the idle
// watchdog is told apart by the caller, since libcurl reports it only as an aborted transfer.
HttpFailure classify_failure(int curl_code, HopPhase phase);

// What was wrong with the server's certificate when libcurl refused it (CURLE_PEER_FAILED_VERIFICATION),
// by the verifier's result (an X509_V_ERR_* code). The host name is libcurl's own check, after a chain
// the verifier accepted, which it marks as X509_V_ERR_UNSPECIFIED: a wrong name.
CertificateProblem classify_certificate_problem(long verify_result);

}  // namespace ketrona
