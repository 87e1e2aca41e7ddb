// Requests to a host name that the name servers take and never answer (a dropped VPN), in a network of
// their own.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "net/http_client.h"
#include "support/silent_name_servers.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Three servers at 3 s each: the resolver alone takes 9 s or more.
constexpr int kServers = 3;
constexpr const char* kResolverOptions = "timeout:3 attempts:1";
// Each request is to end after this long, by its time-out or by its answer deadline.
constexpr auto kEnd = 1s;
// Room for the sanitizers on a loaded two-core machine, and still below what the resolver alone takes.
constexpr auto kResolutionMargin = 5s;

// "<failure class> <milliseconds>" of one request.
std::string outcome(const std::function<void()>& request) {
  const auto started = Clock::now();
  std::string kind = "answered";
  try {
    request();
  } catch (const HttpError& e) {
    switch (e.kind()) {
      case HttpFailure::kTls: kind = "tls"; break;
      case HttpFailure::kConnection: kind = "connection"; break;
      case HttpFailure::kReadTimeout: kind = "read-timeout"; break;
      case HttpFailure::kOther: kind = "other"; break;
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return kind + " " + std::to_string(took.count());
}

TEST(SilentNameServers, ARequestEndsAtItsTimeOutOrDeadlineAsAConnectionFailure) {
  const struct {
    const char* ended_by;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds answer_deadline;
  } cases[] = {
      {"time-out", kEnd, 60s},
      {"deadline", 6 * kEnd, kEnd},
  };
  // One after the other on one thread: the resolver threads of the first are still waiting meanwhile.
  const auto run = testing::run_with_silent_name_servers(
      kServers, kResolverOptions,
      [&] {
        std::string report;
        for (const auto& c : cases) {
          const HttpClient client(HttpOptions{.answer_deadline = c.answer_deadline});
          report += outcome([&] { client.get("https://panel.invalid/api/maintenance-status", {}, c.timeout); });
          report += "\n";
        }
        return report;
      },
      30s);
  if (!run.isolated) GTEST_SKIP() << "this system allows no private network namespaces";
  ASSERT_EQ(run.failure, "");
  EXPECT_GT(run.queries, 0) << "the resolver never asked the silent name servers";

  std::istringstream report(run.report);
  for (const auto& c : cases) {
    std::string kind;
    long long milliseconds = 0;
    report >> kind >> milliseconds;
    EXPECT_EQ(kind, "connection") << c.ended_by;
    EXPECT_LT(std::chrono::milliseconds(milliseconds), kEnd + kResolutionMargin) << c.ended_by;
  }
}

}  // namespace
}  // namespace ketrona
