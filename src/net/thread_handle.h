#pragma once

#include <curl/curl.h>

#include <string>

namespace ketrona {

// This thread's libcurl handle for a transfer trusting extra_ca_file beside the system's CAs, reset
// for a new request (which then sets its own options) and set up to verify against the trust store
// that every thread shares. The handle keeps its connections between requests, so a service that
// keeps one open gets the next request on it; a new connection resumes the TLS session of an earlier
// one, from any thread, where the service allows. Threads never share a connection: libcurl cannot
// hand one safely from thread to thread. Clients trusting different extra CAs share nothing, so
// trust never carries over between them. Throws HttpError when no handle can be made.
CURL* take_thread_handle(const std::string& extra_ca_file);

// Drops this thread's handle and its connections, after a transfer that failed.
void discard_thread_handle();

}  // namespace ketrona
