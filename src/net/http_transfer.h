#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "net/http_client.h"

namespace ketrona {

struct TransferRequest {
  std::string url;
  const std::string* json_body = nullptr;  // POSTed as application/json when set; else a GET
  std::chrono::milliseconds timeout;
  bool status_only = false;  // ends once the final status is known, whatever it is; no body is read
  std::optional<std::chrono::milliseconds> deadline = {};  // the whole transfer's, beside the time-out of each wait
  // Where the final answer's Date goes, when the caller wants the service's clock.
  std::optional<std::chrono::system_clock::time_point>* server_date = nullptr;
};

// Runs one request on a libcurl easy handle of its own and returns the status of the final answer;
// only a 200 answer's body is read, into target. https only, redirects included, unless the options
// let tests speak plain http. Throws HttpError when no status was obtained, and rethrows whatever
// target threw.
long run_transfer(const HttpOptions& options, const TransferRequest& request, BodySink& target);

}  // namespace ketrona
