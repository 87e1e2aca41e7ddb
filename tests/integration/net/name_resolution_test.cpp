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

constexpr auto kTimeout = 1s;
// Three servers at 3 s each: the resolver alone takes 9 s or more, far past the time-out.
constexpr int kServers = 3;
constexpr const char* kResolverOptions = "timeout:3 attempts:1";
// Room for the sanitizers on a loaded machine, and still far below what the resolver alone takes.
constexpr auto kMargin = 2s;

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

TEST(SilentNameServers, ARequestEndsAtItsTimeOutAsAConnectionFailure) {
  const auto run = testing::run_with_silent_name_servers(
      kServers, kResolverOptions,
      [] {
        const HttpClient client(HttpOptions{});
        return outcome([&] { client.get("https://panel.invalid/api/maintenance-status", {}, kTimeout); });
      },
      30s);
  if (!run.isolated) GTEST_SKIP() << "this system allows no private network namespaces";
  ASSERT_EQ(run.failure, "");
  EXPECT_GT(run.queries, 0) << "the resolver never asked the silent name servers";

  std::istringstream report(run.report);
  std::string kind;
  long long milliseconds = 0;
  report >> kind >> milliseconds;
  EXPECT_EQ(kind, "connection") << run.report;
  EXPECT_LT(std::chrono::milliseconds(milliseconds), kTimeout + kMargin) << run.report;
}

}  // namespace
}  // namespace ketrona
