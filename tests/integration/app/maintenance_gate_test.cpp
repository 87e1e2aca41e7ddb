// The maintenance gate when no answer can be had: start-up goes on, at once or after the time-out,
// and nothing is logged or shown. Hostile answers (TLS failures, silence, a trickle, 1 GiB, a
// redirect loop) are in hostile_service_test.
#include "app/maintenance_gate.h"

#include <gtest/gtest.h>

#include "support/misbehaving_server.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::MisbehavingServer;

constexpr auto kGateTimeout = 2s;

TEST(MaintenanceGate, PassesWhenNoAnswerCanBeHad) {
  testing::UnacceptingListener unaccepting;
  // Would close the gate, were plain http spoken.
  MisbehavingServer plain("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n{\"active\": true}",
                          MisbehavingServer::Ending::kClose);
  const struct {
    const char* what;
    std::string server_url;
  } cases[] = {
      {"nothing listens", "https://127.0.0.1:" + std::to_string(testing::refused_port())},
      {"the connection cannot complete", unaccepting.url()},
      {"a plain http address", plain.url("http")},
  };
  for (const auto& c : cases) {
    testing::TestLauncher launcher({.server_url = c.server_url, .ca_file = {}});
    const auto started = std::chrono::steady_clock::now();

    EXPECT_FALSE(under_maintenance(launcher.ctx, kGateTimeout)) << c.what;

    EXPECT_LT(std::chrono::steady_clock::now() - started, kGateTimeout + 2s) << c.what;
    EXPECT_TRUE(launcher.log_lines().empty()) << c.what;
    EXPECT_EQ(launcher.out.str(), "") << c.what;
    EXPECT_TRUE(launcher.spawner.argvs().empty()) << c.what;
  }
  EXPECT_EQ(plain.requests(), 0);
}

}  // namespace
}  // namespace ketrona
