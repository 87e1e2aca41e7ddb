#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>
#include <sstream>

#include "net/http_transfer.h"

namespace ketrona {
namespace {

// A JSON answer, held in memory up to a cap: a larger one is a failure, never an exhausted memory.
class MemoryBody final : public BodySink {
 public:
  explicit MemoryBody(std::size_t cap) : cap_(cap) {}
  void write(std::string_view piece) override {
    if (piece.size() > cap_ - text.size()) {
      throw HttpError(HttpFailure::kOther, "answer body larger than " + std::to_string(cap_) + " bytes");
    }
    text.append(piece);
  }
  std::string text;

 private:
  std::size_t cap_;
};

HttpResponse read_answer(const HttpOptions& options, TransferRequest request) {
  MemoryBody body(options.max_body_bytes);
  std::optional<std::chrono::system_clock::time_point> server_date;
  request.deadline = options.answer_deadline;
  request.server_date = &server_date;
  const long status = run_transfer(options, request, body);
  return {status, std::move(body.text), server_date};
}

long read_status(const HttpOptions& options, TransferRequest request) {
  MemoryBody unread(0);
  request.status_only = true;
  request.deadline = options.answer_deadline;
  return run_transfer(options, request, unread);
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

}  // namespace

void prepare_http_library() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    // Only the first initialisation of OpenSSL decides whether it frees itself at exit.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // A libcurl built with several TLS libraries is told to take OpenSSL, which the trust is handed to.
    curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
  // For programs and tests whose set-up did not prepare the library.
  prepare_http_library();
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::get(const std::string& url, const QueryParams& query,
                             std::chrono::milliseconds timeout) const {
  std::string full_url = url;
  if (!query.empty()) full_url += (url.find('?') == std::string::npos ? "?" : "&") + encode_query(query);
  return read_answer(options_, {.url = std::move(full_url), .timeout = timeout});
}

HttpResponse HttpClient::post_json(const std::string& url, const std::string& json_body,
                                   std::chrono::milliseconds timeout) const {
  return read_answer(options_, {.url = url, .json_body = &json_body, .timeout = timeout});
}

long HttpClient::get_status(const std::string& url, std::chrono::milliseconds timeout) const {
  return read_status(options_, {.url = url, .timeout = timeout});
}

long HttpClient::post_json_status(const std::string& url, const std::string& json_body,
                                  std::chrono::milliseconds timeout) const {
  return read_status(options_, {.url = url, .json_body = &json_body, .timeout = timeout});
}

long HttpClient::download(const std::string& url, std::chrono::milliseconds timeout, BodySink& sink) const {
  return run_transfer(options_, {.url = url, .timeout = timeout}, sink);
}

std::string tls_library_mismatch(std::string_view curl_tls, std::string_view openssl) {
  const std::string wanted = "OpenSSL/" + std::string(openssl);
  std::istringstream words{std::string(curl_tls)};
  std::string in_use;
  for (std::string word; words >> word;) {
    if (!word.starts_with('(')) in_use += (in_use.empty() ? "" : " ") + word;
  }
  if (in_use == wanted) return "";
  return "libcurl does its TLS with " + (in_use.empty() ? std::string("no TLS library") : in_use) + ", not with the " +
         wanted + " this launcher was built with, so it cannot verify the Ketrona service. Install the launcher again.";
}

std::string tls_library_mismatch() {
  prepare_http_library();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return tls_library_mismatch(info != nullptr && info->ssl_version != nullptr ? info->ssl_version : "",
                              OpenSSL_version(OPENSSL_VERSION_STRING));
}

std::string encode_query(const QueryParams& query) {
  std::string out;
  for (bool first = true; const auto& [name, value] : query) {
    if (!first) out += '&';
    first = false;
    append_form_encoded(out, name);
    out += '=';
    append_form_encoded(out, value);
  }
  return out;
}

}  // namespace ketrona
