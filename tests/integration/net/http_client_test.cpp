#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integration/net/request_kinds.h"
#include "support/https_server.h"
#include "support/misbehaving_server.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::kRequestKinds;
using testing::LocalHttpsServer;
using testing::MisbehavingServer;
using testing::RecordingSink;
using testing::RequestKind;
using testing::UnacceptingListener;
using Ending = MisbehavingServer::Ending;

// Long enough for a TLS handshake on a loaded machine under the sanitizers, which slow it many times
// over; the cases that wait for a time-out wait this long.
constexpr std::chrono::milliseconds kShort = 3s;

HttpClient trusting(const LocalHttpsServer& server, std::size_t max_body_bytes = HttpOptions{}.max_body_bytes) {
  return HttpClient(HttpOptions{.extra_ca_file = server.ca_file(), .max_body_bytes = max_body_bytes});
}

void serve_gzip(LocalHttpsServer& server, const std::string& path, const std::string& text) {
  server.routes().Get(path, [packed = testing::gzip_coded(text)](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(packed, "application/octet-stream");  // a type httplib leaves uncompressed
  });
}

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

// The class of the HttpError that call throws; nothing when it returns.
std::optional<HttpFailure> failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const HttpError& e) {
    return e.kind();
  }
  return std::nullopt;
}

TEST(HttpClientGet, ReturnsTheBodyOfA200Answer) {
  LocalHttpsServer server;
  server.routes().Get("/api/maintenance-status", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"active":false})", "application/json");
  });
  server.start();

  const HttpResponse answer = trusting(server).get(server.url() + "/api/maintenance-status", {}, kShort);

  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"active":false})");
}

TEST(HttpClientGet, QueryArrivesAsSentInOrder) {
  const QueryParams query = {{"hwid", "a b&c=d"}, {"since_id", "12"}, {"name", "Grüße+1"}};
  LocalHttpsServer server;
  std::string raw_query;
  std::vector<std::pair<std::string, std::string>> received;
  server.routes().Get("/api/launcher/poll", [&](const httplib::Request& req, httplib::Response& res) {
    raw_query = req.target.substr(req.target.find('?') + 1);
    for (const auto& [name, value] : req.params) received.emplace_back(name, value);
    res.set_content("{}", "application/json");
  });
  server.start();

  EXPECT_EQ(trusting(server).get(server.url() + "/api/launcher/poll", query, kShort).status, 200);

  EXPECT_EQ(raw_query, encode_query(query));
  EXPECT_THAT(received, ::testing::UnorderedElementsAreArray(query));
}

// The service's clock, for a check of this computer's against it.
TEST(HttpClientGet, ReadsTheDateOfTheAnswerWhenItHasOne) {
  LocalHttpsServer server;
  for (const auto& [path, date] : {std::pair<std::string, std::string>{"/dated", "Wed, 21 Oct 2015 07:28:00 GMT"},
                                   {"/garbled", "yesterday, around noon"}}) {
    server.routes().Get(path, [date = date](const httplib::Request&, httplib::Response& res) {
      res.set_header("Date", date);
      res.set_content("{}", "application/json");
    });
  }
  server.routes().Get(
      "/undated", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  server.start();
  const HttpClient client = trusting(server);

  const auto dated = client.get(server.url() + "/dated", {}, kShort).server_date;
  ASSERT_TRUE(dated);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*dated), 1445412480);
  EXPECT_FALSE(client.get(server.url() + "/garbled", {}, kShort).server_date);
  EXPECT_FALSE(client.get(server.url() + "/undated", {}, kShort).server_date);
}

// Why a certificate was refused: the doctor's trust check tells the user what to do about each.
TEST(HttpClientCertificate, TellsWhyTheServersCertificateIsRefused) {
  LocalHttpsServer untrusted(LocalHttpsServer::Certificate::kUntrusted);
  LocalHttpsServer expired(LocalHttpsServer::Certificate::kExpired);
  LocalHttpsServer trusted;
  for (LocalHttpsServer* server : {&untrusted, &expired, &trusted}) {
    server->routes().Get("/",
                         [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server->start();
  }
  const auto problem = [](const LocalHttpsServer& server, const std::string& url) {
    try {
      trusting(server).get(url, {}, kShort);
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpFailure::kTls) << e.what();
      return e.certificate_problem();
    }
    return CertificateProblem::kNone;
  };
  EXPECT_EQ(problem(untrusted, untrusted.url() + "/"), CertificateProblem::kUnknownIssuer);
  EXPECT_EQ(problem(expired, expired.url() + "/"), CertificateProblem::kExpired);
  // 127.0.0.1 written as an IPv6 address reaches the same server, which holds no certificate for it.
  const std::string other_name = "https://[::ffff:127.0.0.1]:" + std::to_string(trusted.port()) + "/";
  EXPECT_EQ(problem(trusted, other_name), CertificateProblem::kWrongName);
  EXPECT_EQ(problem(trusted, trusted.url() + "/"), CertificateProblem::kNone);
}

TEST(EncodeQuery, FormEncodesNamesAndValuesInOrder) {
  const struct {
    QueryParams query;
    const char* encoded;
  } cases[] = {
      {{}, ""},
      {{{"hwid", "ABC123"}, {"since_id", "0"}}, "hwid=ABC123&since_id=0"},
      {{{"b", "2"}, {"a", "1"}}, "b=2&a=1"},
      {{{"q", "x y"}}, "q=x+y"},
      {{{"q", "a&b=c"}}, "q=a%26b%3Dc"},
      {{{"q", "1+1"}}, "q=1%2B1"},
      {{{"q", "é€"}}, "q=%C3%A9%E2%82%AC"},
      {{{"q", "-._~"}}, "q=-._~"},
      {{{"q", "/?#%"}}, "q=%2F%3F%23%25"},
      {{{"", ""}}, "="},
      {{{"a b", ""}}, "a+b="},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_query(c.query), c.encoded);
}

TEST(HttpClientPostJson, SendsTheBodyAsJson) {
  LocalHttpsServer server;
  std::string method, body, content_type;
  server.routes().Post("/api/register-token", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    body = req.body;
    content_type = req.get_header_value("Content-Type");
    res.set_content("{}", "application/json");
  });
  server.start();
  const std::string json = R"({"token":"T","app_version":"2.0.2","machine_id":"M","platform":"mac","sig":""})";

  EXPECT_EQ(trusting(server).post_json(server.url() + "/api/register-token", json, kShort).status, 200);

  EXPECT_EQ(method, "POST");
  EXPECT_EQ(body, json);
  EXPECT_EQ(content_type, "application/json");
}

TEST(HttpClientStatus, AnyStatusButExactly200IsReturnedWithoutItsBody) {
  LocalHttpsServer server;
  const std::string large(64 * 1024, 'x');
  for (const int status : {201, 204, 301, 403, 404, 500, 503}) {
    server.routes().Get("/status/" + std::to_string(status),
                        [&, status](const httplib::Request&, httplib::Response& res) {
                          res.status = status;
                          if (status != 204) res.set_content(large, "application/json");
                        });
  }
  server.start();
  // The answers are larger than the cap: reading one would fail.
  const HttpClient client = trusting(server, 1024);

  for (const long status : {201, 204, 301, 403, 404, 500, 503}) {
    SCOPED_TRACE(status);
    const HttpResponse answer = client.get(server.url() + "/status/" + std::to_string(status), {}, kShort);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, "");
  }
}

TEST(HttpClientStatus, ReturnsOnceTheStatusIsKnownWithoutWaitingForTheBody) {
  // A body announced but never sent: a client that waited for it would sit out the whole time-out.
  MisbehavingServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1000000\r\n\r\n",
                           Ending::kStaySilent);
  constexpr auto timeout = 20s;
  const auto started = std::chrono::steady_clock::now();

  const HttpResponse answer = HttpClient({.plain_http_for_tests = true}).get(server.url() + "/", {}, timeout);

  EXPECT_EQ(answer.status, 500);
  EXPECT_LT(std::chrono::steady_clock::now() - started, timeout / 2);
}

TEST(HttpClientRedirect, FollowsRedirectsToTheFinalAnswer) {
  LocalHttpsServer server;
  server.routes().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/older", 301); });
  server.routes().Get("/older", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 302); });
  server.routes().Get("/new",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("moved", "text/plain"); });
  server.routes().Get("/gone",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/missing", 307); });
  server.start();
  const HttpClient client = trusting(server);

  const HttpResponse moved = client.get(server.url() + "/old", {}, kShort);
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.body, "moved");
  EXPECT_EQ(client.get(server.url() + "/gone", {}, kShort).status, 404);
}

TEST(HttpClientBody, ContentCodingIsUndone) {
  const std::string text = pattern(200 * 1024);
  LocalHttpsServer server;
  serve_gzip(server, "/packed", text);
  server.start();

  const HttpResponse answer = trusting(server).get(server.url() + "/packed", {}, kShort);

  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, text);
}

TEST(HttpClientBody, AnswersOverTheCapFailAfterDecoding) {
  constexpr std::size_t cap = 4096;
  LocalHttpsServer server;
  server.routes().Get("/size/at-cap", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(cap, 'a'), "application/octet-stream");
  });
  server.routes().Get("/size/over-cap", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(cap + 1, 'a'), "application/octet-stream");
  });
  serve_gzip(server, "/size/small-but-expands", std::string(1024 * 1024, '\0'));
  server.start();
  const HttpClient client = trusting(server, cap);

  EXPECT_EQ(client.get(server.url() + "/size/at-cap", {}, kShort).body.size(), cap);
  for (const char* path : {"/size/over-cap", "/size/small-but-expands"}) {
    EXPECT_EQ(failure_of([&] { client.get(server.url() + path, {}, kShort); }), HttpFailure::kOther) << path;
  }
}

// Serves `bytes` times "x" at path, each byte after a pause (in a type httplib leaves uncompressed, so
// that each byte goes out at once).
void serve_trickle(LocalHttpsServer& server, const std::string& path, std::size_t bytes,
                   std::chrono::milliseconds pause) {
  server.routes().Get(path, [bytes, pause](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [=](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= bytes) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(pause);
      return sink.write("x", 1);
    });
  });
}

TEST(HttpClientTimeout, BoundsEachWaitNotTheWholeTransfer) {
  // Data keeps coming for longer than the time-out, never pausing as long as it.
  LocalHttpsServer server;
  serve_trickle(server, "/slow", 12, 300ms);
  server.start();

  const HttpResponse answer = trusting(server).get(server.url() + "/slow", {}, kShort);

  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, std::string(12, 'x'));
}

TEST(HttpClientThreads, SeveralThreadsShareOneClient) {
  LocalHttpsServer server;
  server.routes().Get("/ping",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  server.start();
  const HttpClient client = trusting(server);
  std::atomic<int> answered{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) answered += client.get(server.url() + "/ping", {}, 5s).body == "pong" ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(answered, 12);
}

// A server (kept alive while the request runs) and the client options to reach it with.
struct Target {
  std::shared_ptr<void> server;
  std::string url;
  std::string ca_file;
};

struct FailureCase {
  const char* name;
  std::function<Target()> make;
  HttpFailure expected;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

Target https_server(LocalHttpsServer::Certificate certificate,
                    const std::function<void(httplib::Server&)>& routes = {}) {
  auto server = std::make_shared<LocalHttpsServer>(certificate);
  if (routes) routes(server->routes());
  server->start();
  return {server, server->url() + "/", server->ca_file()};
}

Target redirecting_to(const std::string& location) {
  return https_server(LocalHttpsServer::Certificate::kTrusted, [location](httplib::Server& routes) {
    routes.Get("/", [location](const httplib::Request&, httplib::Response& res) { res.set_redirect(location, 302); });
  });
}

// The redirect's target is kept alive beside the redirecting server.
Target redirecting_to(const Target& next) {
  Target first = redirecting_to(next.url);
  first.server = std::make_shared<std::pair<Target, Target>>(first, next);
  return first;
}

Target raw(std::string answer, Ending ending, std::string_view scheme = "http") {
  auto server = std::make_shared<MisbehavingServer>(std::move(answer), ending);
  return {server, server->url(scheme) + "/", ""};
}

Target unaccepting() {
  auto listener = std::make_shared<UnacceptingListener>();
  return {listener, listener->url() + "/", ""};
}

const std::string kHeadOf100 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";

const FailureCase failure_cases[] = {
    {"untrusted_certificate", [] { return https_server(LocalHttpsServer::Certificate::kUntrusted); },
     HttpFailure::kTls},
    {"expired_certificate", [] { return https_server(LocalHttpsServer::Certificate::kExpired); }, HttpFailure::kTls},
    {"extra_ca_file_missing",
     [] {
       Target target = https_server(LocalHttpsServer::Certificate::kTrusted);
       target.ca_file = "/nonexistent/ca.pem";
       return target;
     },
     HttpFailure::kTls},
    {"plain_http_on_an_https_address", [] { return raw("HTTP/1.1 200 OK\r\n\r\n", Ending::kClose, "https"); },
     HttpFailure::kTls},
    {"reset_during_tls_handshake", [] { return raw("", Ending::kReset, "https"); }, HttpFailure::kTls},
    {"refused",
     [] {
       return Target{nullptr, "https://127.0.0.1:" + std::to_string(testing::refused_port()) + "/", ""};
     },
     HttpFailure::kConnection},
    {"connect_cannot_complete", unaccepting, HttpFailure::kConnection},
    {"silent_during_tls_handshake", [] { return raw("", Ending::kStaySilent, "https"); }, HttpFailure::kConnection},
    {"reset_before_any_answer", [] { return raw("", Ending::kReset); }, HttpFailure::kConnection},
    {"silent_after_the_request", [] { return raw("", Ending::kStaySilent); }, HttpFailure::kReadTimeout},
    {"silent_in_the_middle_of_the_body", [] { return raw(kHeadOf100 + "partial", Ending::kStaySilent); },
     HttpFailure::kReadTimeout},
    {"body_cut_by_close", [] { return raw(kHeadOf100 + "partial", Ending::kClose); }, HttpFailure::kOther},
    {"body_cut_by_reset", [] { return raw(kHeadOf100 + "partial", Ending::kReset); }, HttpFailure::kOther},
    {"closed_without_answer", [] { return raw("", Ending::kClose); }, HttpFailure::kOther},
    {"not_http", [] { return raw("SSH-2.0-OpenSSH\r\n\r\n", Ending::kClose); }, HttpFailure::kOther},
    {"bad_url",
     [] {
       return Target{nullptr, "https://127.0.0.1:99999/", ""};
     },
     HttpFailure::kOther},
    {"scheme_not_http",
     [] {
       return Target{nullptr, "file:///etc/passwd", ""};
     },
     HttpFailure::kOther},
    {"redirect_to_file", [] { return redirecting_to("file:///etc/passwd"); }, HttpFailure::kOther},
    {"redirect_to_ftp", [] { return redirecting_to("ftp://127.0.0.1/"); }, HttpFailure::kOther},
    {"redirect_loop",
     [] {
       return https_server(LocalHttpsServer::Certificate::kTrusted, [](httplib::Server& routes) {
         routes.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/", 302); });
       });
     },
     HttpFailure::kOther},
    // After a redirect the new connection is timed as a connection again, not as a wait for data.
    {"redirect_to_a_silent_tls_server", [] { return redirecting_to(raw("", Ending::kStaySilent, "https")); },
     HttpFailure::kConnection},
    {"redirect_to_a_connect_that_cannot_complete", [] { return redirecting_to(unaccepting()); },
     HttpFailure::kConnection},
    {"redirect_to_a_server_silent_after_the_request", [] { return redirecting_to(raw("", Ending::kStaySilent)); },
     HttpFailure::kReadTimeout},
};

class HttpClientFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientFailure, IsClassified) {
  const Target target = GetParam().make();
  // Raw servers commit most of these faults over plain http, where TLS cannot hide them.
  const HttpClient client(HttpOptions{.extra_ca_file = target.ca_file, .plain_http_for_tests = true});
  const auto started = std::chrono::steady_clock::now();
  try {
    const HttpResponse answer = client.get(target.url, {}, kShort);
    FAIL() << "got status " << answer.status;
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), GetParam().expected) << e.what();
  }
  // Bounded by the time-out and the watchdog's one-second granularity.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4 * kShort);
}

INSTANTIATE_TEST_SUITE_P(Faults, HttpClientFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& test) { return std::string(test.param.name); });

class HttpClientDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    server.routes().Get("/image", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(image, "application/octet-stream");
    });
    server.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/octet-stream");
    });
    server.routes().Get("/forbidden", [](const httplib::Request&, httplib::Response& res) {
      res.status = 403;
      res.set_content("no", "text/plain");
    });
    server.start();
  }

  const std::string image = pattern(1024 * 1024 + 123);
  LocalHttpsServer server;
  const HttpClient client{HttpOptions{.extra_ca_file = server.ca_file()}};
  RecordingSink received;
};

TEST_F(HttpClientDownload, StreamsThe200BodyInPiecesOfAtMost64KiB) {
  EXPECT_EQ(client.download(server.url() + "/image", kShort, received), 200);

  EXPECT_EQ(received.begins, 1);
  EXPECT_EQ(received.body, image);
  EXPECT_THAT(received.piece_sizes, ::testing::Each(::testing::AllOf(::testing::Gt(0U), ::testing::Le(65536U))));
}

TEST_F(HttpClientDownload, MakesTheSinkOnlyForA200AnswerEvenAnEmptyOne) {
  EXPECT_EQ(client.download(server.url() + "/forbidden", kShort, received), 403);
  EXPECT_EQ(received.begins, 0);

  EXPECT_EQ(client.download(server.url() + "/empty", kShort, received), 200);
  EXPECT_EQ(received.begins, 1);
  EXPECT_THAT(received.piece_sizes, ::testing::IsEmpty());
}

TEST_F(HttpClientDownload, WhatTheSinkThrowsAbortsTheTransferAndReachesTheCaller) {
  struct DiskFull : std::runtime_error {
    DiskFull() : std::runtime_error("disk full") {}
  };
  struct FailingWrite final : BodySink {
    void write(std::string_view) override {
      ++writes;
      throw DiskFull();
    }
    int writes = 0;
  } failing_write;
  struct FailingBegin final : BodySink {
    void begin() override { throw std::invalid_argument("cannot open"); }
    void write(std::string_view) override { ADD_FAILURE() << "written after a failed begin"; }
  } failing_begin;

  EXPECT_THROW(client.download(server.url() + "/image", kShort, failing_write), DiskFull);
  EXPECT_EQ(failing_write.writes, 1);
  EXPECT_THROW(client.download(server.url() + "/image", kShort, failing_begin), std::invalid_argument);
}

// The signed registration, the device identifier and the installer image travel over verified TLS
// only: a 307 or 308 would even send a POST's body again, to wherever it points.
TEST(HttpClientScheme, EveryRequestRefusesPlainHttpAndRedirectsToIt) {
  MisbehavingServer plain("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", Ending::kClose);
  LocalHttpsServer server;
  for (const int status : {302, 307, 308}) {
    const auto to_plain = [&plain, status](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain.url("http") + "/", status);
    };
    const std::string path = "/to-plain/" + std::to_string(status);
    server.routes().Get(path, to_plain).Post(path, to_plain);
  }
  server.start();
  const HttpClient client(HttpOptions{.extra_ca_file = server.ca_file()});

  for (const RequestKind& kind : kRequestKinds) {
    for (const std::string& url : {plain.url("http") + "/", server.url() + "/to-plain/302",
                                   server.url() + "/to-plain/307", server.url() + "/to-plain/308"}) {
      EXPECT_EQ(failure_of([&] { kind.run(client, url, kShort); }), HttpFailure::kOther) << kind.name << " " << url;
    }
  }
  EXPECT_EQ(plain.requests(), 0);
}

TEST(HttpClientDeadline, EndsEveryAnswerReadIntoMemoryThatTricklesPastIt) {
  // A head that keeps coming: each line within a second, far within the time-out, for 30 s in all.
  std::string head = "HTTP/1.1 200 OK\r\n";
  while (head.size() < 300) head += "X-Trickle: 1\r\n";
  MisbehavingServer server(head, Ending::kClose, 100ms);
  constexpr auto deadline = 2s;
  const HttpClient client(HttpOptions{.answer_deadline = deadline, .plain_http_for_tests = true});

  for (const RequestKind& kind : kRequestKinds) {
    if (!kind.into_memory) continue;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of([&] { kind.run(client, server.url() + "/", kShort); }), HttpFailure::kReadTimeout)
        << kind.name;
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, deadline) << kind.name;
    // The watchdog looks at least once a second.
    EXPECT_LT(took, deadline + 3s) << kind.name;
  }
}

TEST(HttpClientDeadline, LeavesAnImageDownloadToTheTimeOutOfEachWait) {
  // 60 bytes, one every 100 ms: twice as long as the deadline, each wait far shorter than the time-out.
  LocalHttpsServer server;
  serve_trickle(server, "/trickle", 60, 100ms);
  server.start();
  const HttpClient client(HttpOptions{.extra_ca_file = server.ca_file(), .answer_deadline = kShort});
  constexpr auto timeout = 2 * kShort;

  RecordingSink image;
  EXPECT_EQ(client.download(server.url() + "/trickle", timeout, image), 200);
  EXPECT_EQ(image.body, std::string(60, 'x'));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { client.get(server.url() + "/trickle", {}, timeout); }), HttpFailure::kReadTimeout);
  // Ended by the deadline, not by a wait that outlasted the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, timeout);
}

}  // namespace
}  // namespace ketrona
