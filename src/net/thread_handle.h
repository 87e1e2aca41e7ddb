#pragma once

#include <curl/curl.h>

#include "net/http_client.h"
#include "net/trust_store.h"

namespace ketrona {

// The system's CAs where this libcurl reads them itself (a handle fresh from curl_easy_init).
CaLocations libcurl_ca_locations(CURL* easy);

// This thread's libcurl handle for a transfer trusting what the options say (the system's trust and
// their extra CAs), reset for a new request (which then sets its own options) and set to verify with
// the trust store that every thread shares. The handle keeps its connections and TLS sessions between requests: a
// service that keeps a connection open gets the next request on it, and one that closed it meanwhile is asked on a new
// connection that resumes the session. Neither crosses to another thread: libcurl 7.88 can hand neither a connection
// nor a TLS session safely from thread to thread. Clients trusting differently share nothing, so trust never carries
// over between them. Throws HttpError when no handle can be made.
CURL* take_thread_handle(const HttpOptions& options);

// Drops this thread's handle and its connections, after a transfer that failed.
void discard_thread_handle();

}  // namespace ketrona
