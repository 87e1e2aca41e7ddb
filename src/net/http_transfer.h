#pragma once

#include <chrono>
#include <string>

#include "net/http_client.h"

namespace ketrona {

struct TransferRequest {
  std::string url;
  const std::string* json_body = nullptr;  // POSTed as application/json when set; else a GET
  std::chrono::milliseconds timeout;
  bool status_only = false;  // ends once the final status is known, whatever it is; no body is read
  bool https_only = false;   // refuses plain http, redirects included
};

// Runs one request on a libcurl easy handle of its own and returns the status of the final answer;
// only a 200 answer's body is read, into target. Throws HttpError when no status was obtained, and
// rethrows whatever target threw.
long run_transfer(const HttpOptions& options, const TransferRequest& request, BodySink& target);

}  // namespace ketrona
