#pragma once
// The client's kinds of request, for tests that hold each of them to the same rule.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace ketrona::testing {

// Records what a download hands over.
class RecordingSink final : public BodySink {
 public:
  void begin() override { ++begins; }
  void write(std::string_view piece) override {
    piece_sizes.push_back(piece.size());
    body.append(piece);
  }
  int begins = 0;
  std::vector<std::size_t> piece_sizes;
  std::string body;
};

// Each kind of request the client makes; returns the final status or throws.
struct RequestKind {
  const char* name;
  std::function<long(const HttpClient&, const std::string& url, std::chrono::milliseconds timeout)> run;
  bool into_memory;  // the answer (or its status alone) is read into memory, not streamed to a sink
};

inline const RequestKind kRequestKinds[] = {
    {"get", [](const HttpClient& c, const std::string& url, auto t) { return c.get(url, {}, t).status; }, true},
    {"post_json", [](const HttpClient& c, const std::string& url, auto t) { return c.post_json(url, "{}", t).status; },
     true},
    {"get_status", [](const HttpClient& c, const std::string& url, auto t) { return c.get_status(url, t); }, true},
    {"post_json_status",
     [](const HttpClient& c, const std::string& url, auto t) { return c.post_json_status(url, "{}", t); }, true},
    {"download",
     [](const HttpClient& c, const std::string& url, auto t) {
       RecordingSink sink;
       return c.download(url, t, sink);
     },
     false},
};

}  // namespace ketrona::testing
