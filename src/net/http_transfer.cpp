#include "net/http_transfer.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/text.h"
#include "net/curl_url.h"
#include "net/http_failure.h"
#include "net/proxy_resolver.h"
#include "net/thread_handle.h"
#include "platform/system/sockets.h"

namespace ketrona {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kPieceBytes = 65536;  // the largest piece handed to a body sink

// What the callbacks of one transfer share; lives on run_transfer's stack.
struct Transfer {
  Transfer(CURL* handle, BodySink& body_target, std::chrono::milliseconds idle_limit)
      : easy(handle), target(body_target), timeout(idle_limit) {}

  CURL* easy;
  BodySink& target;
  std::chrono::milliseconds timeout;

  HopPhase phase = HopPhase::kConnecting;
  Clock::time_point last_activity;
  curl_off_t last_progress = -1;
  bool timed_out = false;
  std::optional<Clock::time_point> deadline;  // for the whole answer
  bool past_deadline = false;

  bool status_only = false;             // no body is wanted, not even a 200 answer's
  std::string location;                 // named by the head being received
  std::optional<std::string> redirect;  // the Location of a redirect to follow, once its head is complete
  long redirect_status = 0;
  std::string date;                // the Date of the head being received, as written
  long final_status = 0;           // once the final answer's head is complete
  bool stopped_at_status = false;  // ended on purpose: the final status is not 200
  std::exception_ptr target_failure;

  void mark_activity() { last_activity = Clock::now(); }

  // Runs a call into the body sink. What it throws is kept for run_transfer; false aborts.
  template <typename Call>
  bool guarded(Call&& call) {
    try {
      call();
      return true;
    } catch (...) {
      target_failure = std::current_exception();
      return false;
    }
  }
};

Transfer& transfer_of(void* p) { return *static_cast<Transfer*>(p); }

curl_socket_t open_socket(void* clientp, curlsocktype, curl_sockaddr* address) {
  transfer_of(clientp).phase = HopPhase::kConnecting;  // a new connection, perhaps for a redirect
  // libcurl leaves its sockets inheritable; a browser or installer started meanwhile must not get one.
  return open_socket_closed_on_exec(address->family, address->socktype, address->protocol);
}

// Called once per hop when the connection (TLS included) stands: from here on the watchdog bounds
// each wait for data.
int on_connected(void* clientp, char*, char*, int, int) {
  Transfer& transfer = transfer_of(clientp);
  transfer.phase = HopPhase::kConnected;
  transfer.mark_activity();
  return CURL_PREREQFUNC_OK;
}

// The value of a header line when it is the header `name` (lower case, with its colon), without the
// white space around it.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() < name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char lower, char c) {
        return lower == std::tolower(static_cast<unsigned char>(c));
      }))
    return std::nullopt;
  return trimmed(line.substr(name.size()));
}

std::optional<std::chrono::system_clock::time_point> date_of(const std::string& text) {
  const std::time_t date = curl_getdate(text.c_str(), nullptr);
  if (text.empty() || date == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(date);
}

// At the end of an answer's head: is it the final answer, and is its body wanted? False aborts.
bool end_of_head(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  const bool interim = status / 100 == 1;
  // Every 3xx that names a Location is followed, as libcurl would: its body is read and dropped, so
  // that the connection can carry the next request.
  if (status / 100 == 3 && !transfer.location.empty()) {
    transfer.redirect = transfer.location;
    transfer.redirect_status = status;
    return true;
  }
  if (interim) return true;
  transfer.final_status = status;
  // The body of any other status is never read, nor any body when the status is all that is asked.
  transfer.stopped_at_status = status != 200 || transfer.status_only;
  return !transfer.stopped_at_status && transfer.guarded([&] { transfer.target.begin(); });
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = transfer_of(userdata);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  transfer.mark_activity();
  if (transfer.final_status != 0 || transfer.redirect) return length;  // trailers after the final body
  if (line.starts_with("HTTP/")) {
    transfer.phase = HopPhase::kAnswering;
    transfer.location.clear();
    transfer.date.clear();
  } else if (const auto location = header_value(line, "location:")) {
    transfer.location = *location;
  } else if (const auto date = header_value(line, "date:")) {
    transfer.date = *date;
  } else if (line == "\r\n" || line == "\n") {
    return end_of_head(transfer) ? length : 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = transfer_of(userdata);
  const std::size_t length = size * count;
  transfer.mark_activity();
  // Only the final 200 answer's body goes on; a redirect libcurl declined to follow keeps its own.
  if (transfer.final_status != 200 || length == 0) return length;
  return transfer.guarded([&] { transfer.target.write({data, length}); }) ? length : 0;
}

int on_progress(void* clientp, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  Transfer& transfer = transfer_of(clientp);
  // A trickle keeps each wait short; only the deadline ends it.
  if (transfer.deadline && Clock::now() >= *transfer.deadline) {
    transfer.past_deadline = true;
    return 1;
  }
  if (transfer.phase == HopPhase::kConnecting) return 0;  // libcurl's connect time-out covers this
  if (const curl_off_t progress = downloaded + uploaded; progress != transfer.last_progress) {
    transfer.last_progress = progress;
    transfer.mark_activity();
    return 0;
  }
  if (Clock::now() - transfer.last_activity < transfer.timeout) return 0;
  transfer.timed_out = true;
  return 1;
}

template <typename Value>
void set(CURL* easy, CURLoption option, Value value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK)
    throw HttpError(HttpFailure::kOther, "libcurl lacks a required option");
}

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One hop of a request: its URL and its method.
struct Hop {
  std::string url;
  const std::string* json_body;  // POSTed when set; else a GET
};

// A hop's route: a connection that could not be made on the route the system gave lets the next
// request ask the system again.
struct HopRoute {
  const HttpOptions& options;
  const std::string& url;
  std::optional<ProxyRoute> route;  // none leaves the proxy to libcurl's reading of the environment

  [[noreturn]] void fail(HttpFailure kind, const std::string& message,
                         CertificateProblem problem = CertificateProblem::kNone) const {
    if (kind == HttpFailure::kConnection && route && options.proxies) options.proxies->forget(url);
    throw HttpError(kind, message, problem);
  }
};

// What a hop ended with: the final status, or a redirect to follow.
struct HopEnd {
  long status = 0;
  std::optional<std::string> redirect;
};

// What a failure may say, which may be logged: libcurl's fixed text for the code and, for a certificate
// that did not verify, OpenSSL's for the check that failed ("certificate has expired"). libcurl's own
// account (its error buffer) is not asked for: it names the host and quotes a proxy's address whole,
// login included. `check`: the verifier's result (CURLINFO_SSL_VERIFYRESULT).
std::string failure_text(CURLcode code, long check) {
  std::string text = curl_easy_strerror(code);
  if (code == CURLE_PEER_FAILED_VERIFICATION && check != X509_V_OK) {
    text += std::string(": ") + X509_verify_cert_error_string(check);
  }
  return text;
}

// Runs one hop on this thread's handle. Its time-out bounds the wait for the route and the
// connection together, then each wait for data; the request's deadline, if any, bounds every hop.
HopEnd run_hop(const HttpOptions& options, const TransferRequest& request, const Hop& hop,
               std::optional<Clock::time_point> deadline, BodySink& target) {
  const Clock::time_point started = Clock::now();
  // The handle first: a new one reads the CAs while the system, asked ahead, is still naming the proxy.
  CURL* easy = take_thread_handle(options);
  const HopRoute route{options, hop.url,
                       options.proxies ? options.proxies->route_for(hop.url, request.timeout) : std::nullopt};
  // What the route took comes out of the time-out: libcurl's connect time-out starts only now.
  const auto connect_time =
      std::max(std::chrono::milliseconds(1),
               request.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started));
  Transfer transfer(easy, target, request.timeout);
  transfer.status_only = request.status_only;
  transfer.deadline = deadline;

  set(easy, CURLOPT_URL, hop.url.c_str());
  // Plain http would carry the signed registration and the device identifier in clear, a redirect too.
  set(easy, CURLOPT_PROTOCOLS_STR, options.plain_http_for_tests ? "http,https" : "https");
  // TLS 1.2 at least, whatever an older system would still allow.
  set(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Redirects are followed hop by hop (run_transfer), each on the route of its own origin.
  set(easy, CURLOPT_FOLLOWLOCATION, 0L);
  set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  set(easy, CURLOPT_NOSIGNAL, 1L);
  // Ends a request at its time-out even while a name server takes the query and never answers:
  // libcurl would otherwise wait for its resolver thread, for up to resolv.conf's timeout × attempts
  // × name servers. The thread is left to finish on its own; it writes only into memory of its own,
  // never into this handle.
  set(easy, CURLOPT_QUICK_EXIT, 1L);
  set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_time.count()));
  set(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can undo
  set(easy, CURLOPT_BUFFERSIZE, kPieceBytes);
  set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer to CONNECT is not the server's
  if (route.route) {
    // The resolver has read the environment's no_proxy already, as libcurl would.
    set(easy, CURLOPT_PROXY, route.route->proxy.c_str());
    set(easy, CURLOPT_NOPROXY, "");
  }
  set(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  set(easy, CURLOPT_OPENSOCKETDATA, &transfer);
  set(easy, CURLOPT_PREREQFUNCTION, &on_connected);
  set(easy, CURLOPT_PREREQDATA, &transfer);
  set(easy, CURLOPT_HEADERFUNCTION, &on_header);
  set(easy, CURLOPT_HEADERDATA, &transfer);
  set(easy, CURLOPT_WRITEFUNCTION, &on_body);
  set(easy, CURLOPT_WRITEDATA, &transfer);
  set(easy, CURLOPT_NOPROGRESS, 0L);
  set(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(easy, CURLOPT_XFERINFODATA, &transfer);
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  if (hop.json_body) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers) throw HttpError(HttpFailure::kOther, "cannot build the request headers");
    set(easy, CURLOPT_HTTPHEADER, headers.get());
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.json_body->size()));
    set(easy, CURLOPT_POSTFIELDS, hop.json_body->c_str());
  }

  const CURLcode code = curl_easy_perform(easy);
  // The verifier's result, while the handle is there.
  long check = X509_V_OK;
  if (code == CURLE_PEER_FAILED_VERIFICATION) curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &check);
  if (code != CURLE_OK) discard_thread_handle();
  if (transfer.target_failure) std::rethrow_exception(transfer.target_failure);
  if (request.server_date && transfer.final_status != 0) *request.server_date = date_of(transfer.date);
  if (transfer.stopped_at_status) return {transfer.final_status, std::nullopt};
  if (code == CURLE_OK) {
    if (transfer.redirect) return {transfer.redirect_status, transfer.redirect};
    return {transfer.final_status, std::nullopt};
  }
  if (transfer.timed_out) {
    route.fail(HttpFailure::kReadTimeout, "no data for " + std::to_string(request.timeout.count()) + " ms");
  }
  if (transfer.past_deadline) {
    // Like libcurl's own time-out: still connecting is a connection failure, later a read time-out.
    route.fail(classify_failure(CURLE_OPERATION_TIMEDOUT, transfer.phase),
               "no whole answer within " + std::to_string(request.deadline->count()) + " ms");
  }
  route.fail(classify_failure(code, transfer.phase), failure_text(code, check),
             code == CURLE_PEER_FAILED_VERIFICATION ? classify_certificate_problem(check) : CertificateProblem::kNone);
}

// The hop a redirect leads to: its target resolved against the hop's URL, as libcurl resolves it;
// a POST turns into a GET after 301, 302 and 303, as libcurl and browsers turn it.
Hop next_hop(const HttpOptions& options, const Hop& hop, const HopEnd& end) {
  const ParsedUrl target = parse_url(hop.url);
  if (!target || curl_url_set(target.get(), CURLUPART_URL, end.redirect->c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
    throw HttpError(HttpFailure::kOther, curl_easy_strerror(CURLE_URL_MALFORMAT));
  }
  const std::string scheme = url_part(target, CURLUPART_SCHEME);
  if (scheme != "https" && !(options.plain_http_for_tests && scheme == "http")) {
    throw HttpError(HttpFailure::kOther, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
  }
  const bool to_get = end.status == 301 || end.status == 302 || end.status == 303;
  return {url_part(target, CURLUPART_URL), to_get ? nullptr : hop.json_body};
}

}  // namespace

long run_transfer(const HttpOptions& options, const TransferRequest& request, BodySink& target) {
  std::optional<Clock::time_point> deadline;
  if (request.deadline) deadline = Clock::now() + *request.deadline;
  Hop hop{request.url, request.json_body};
  for (int redirects = 0;; ++redirects) {
    const HopEnd end = run_hop(options, request, hop, deadline, target);
    if (!end.redirect) return end.status;
    if (redirects == options.max_redirects) {
      throw HttpError(HttpFailure::kOther, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
    }
    hop = next_hop(options, hop, end);
  }
}

}  // namespace ketrona
