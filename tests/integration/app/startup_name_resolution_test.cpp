// Start-up while the name servers take queries and never answer (a dropped VPN), in a network of its
// own: the maintenance gate and the token registration each end at their own time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "app/maintenance_gate.h"
#include "service/session_launch.h"
#include "support/silent_name_servers.h"
#include "support/test_launcher.h"
#include "support/user_texts.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::kUnreachableAlert;

constexpr auto kResolutionTimeout = 1s;
// Room for the sanitizers on a loaded two-core machine, and still below the 9 s the resolver alone takes.
constexpr auto kStartMargin = 5s;

long long milliseconds_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(StartUpWithSilentNameServers, TheGateAndTheRegistrationEachEndAtTheirTimeOut) {
  const auto run = testing::run_with_silent_name_servers(
      3, "timeout:3 attempts:1",
      [] {
        testing::TestLauncher launcher({.server_url = "https://panel.invalid:8443", .ca_file = {}});
        launcher.spawner.fail_to_start("osascript");  // the alert lands on its standard output
        auto started = Clock::now();
        const bool closed = under_maintenance(launcher.ctx, kResolutionTimeout);
        std::ostringstream report;
        report << closed << ' ' << milliseconds_since(started) << ' ';
        started = Clock::now();
        const bool launched = launch_panel(launcher.ctx, kResolutionTimeout);
        report << launched << ' ' << milliseconds_since(started) << ' ' << launcher.out.str();
        return report.str();
      },
      30s);
  if (!run.isolated) GTEST_SKIP() << "this system allows no private network namespaces";
  ASSERT_EQ(run.failure, "");

  std::istringstream report(run.report);
  bool gate_closed = true;
  bool launched = true;
  long long gate_ms = 0;
  long long registration_ms = 0;
  report >> gate_closed >> gate_ms >> launched >> registration_ms;
  report.get();
  const std::string shown(std::istreambuf_iterator<char>(report), {});
  EXPECT_FALSE(gate_closed);
  EXPECT_LT(std::chrono::milliseconds(gate_ms), kResolutionTimeout + kStartMargin);
  EXPECT_FALSE(launched);
  EXPECT_LT(std::chrono::milliseconds(registration_ms), kResolutionTimeout + kStartMargin);
  EXPECT_EQ(shown, kUnreachableAlert);
}

}  // namespace
}  // namespace ketrona
