#pragma once

#include <curl/curl.h>

#include "service/http_client.h"

namespace ketrona {

// How far the current hop of a request had come when it failed.
enum class HopPhase {
  connecting,  // resolving, TCP or TLS handshake
  connected,   // the request may be on its way; no answer yet
  answering,   // the status line of an answer has arrived
};

// The class of a libcurl failure, for the launcher's messages. A time-out of the idle watchdog is
// told apart by the caller, since libcurl reports it only as an aborted transfer.
HttpFailure classify_failure(CURLcode code, HopPhase phase);

}  // namespace ketrona
