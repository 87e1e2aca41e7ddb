// The "Check server status" check against a local HTTPS service, with a stand-in menu-bar item.
#include "service/server_status.h"

#include <gtest/gtest.h>

#include "support/fake_status_item.h"
#include "support/https_server.h"
#include "support/misbehaving_server.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TestLauncher;

using Notification = testing::FakeStatusItem::Notification;
// Each expected notice is compared with the fake item's recorded notifications as a whole value,
// so both strings must match exactly.
const Notification kOnlineNotice{"Server is online.", "Ketrona"};
const Notification kUnreachableNotice{"Server is unreachable \u2014 check your connection.", "Ketrona"};

TEST(CheckServerStatus, TellsWhatTheServiceAnsweredAndRefreshesTheMenu) {
  LocalHttpsServer server;
  // Captured by reference, so each loop case changes what the running handler answers without
  // restarting the server.
  int status = 200;
  server.routes().Get("/api/maintenance-status", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // Only the status counts: a service under maintenance that answers is online.
    res.set_content(R"({"active": true})", "application/json");
  });
  server.start();

  struct Case {
    int status;
    bool online;
    Notification notification;
  };
  // Only 200 counts as online: 204 is answered without error, yet it gets the same result as 503.
  for (const Case& c :
       {Case{200, true, kOnlineNotice}, Case{503, false, kUnreachableNotice}, Case{204, false, kUnreachableNotice}}) {
    status = c.status;
    TestLauncher launcher({.server_url = server.url(), .ca_file = server.ca_file()});
    const auto item = std::make_shared<testing::FakeStatusItem>();
    launcher.state.tray.store(item);
    // Seeding the opposite of the expected value proves the check wrote the flag rather than
    // leaving it untouched.
    launcher.state.server_online.store(!c.online);

    // Answered at once; the budget only has to outlast a slow handshake under the sanitizers.
    check_server_status(launcher.ctx, 10s);

    EXPECT_EQ(launcher.state.server_online.load(), c.online) << c.status;
    // Every check rebuilds the menu exactly once, whatever the answer.
    EXPECT_EQ(item->builds().size(), 1u) << c.status;
    EXPECT_EQ(item->notifications(), std::vector{c.notification}) << c.status;
    // None of these outcomes writes a log line.
    EXPECT_TRUE(launcher.log_lines().empty()) << c.status;
  }
}

TEST(CheckServerStatus, AServiceThatCannotBeReachedIsUnreachable) {
  // Accepts the connection but never answers, so only the time budget ends the check.
  testing::MisbehavingServer silent("", testing::MisbehavingServer::Ending::kStaySilent);
  // A refused port over https, and the silent server over plain http so the silence comes after
  // the request is sent.
  for (const std::string& url : {"https://127.0.0.1:" + std::to_string(testing::refused_port()), silent.url("http")}) {
    TestLauncher launcher({.server_url = url, .ca_file = {}, .plain_http = true});
    const auto item = std::make_shared<testing::FakeStatusItem>();
    launcher.state.tray.store(item);
    // Starting from online makes the switch to unreachable observable.
    launcher.state.server_online.store(true);

    // The one-second budget keeps the silent case short; it still counts as unreachable.
    check_server_status(launcher.ctx, 1s);

    EXPECT_FALSE(launcher.state.server_online.load()) << url;
    EXPECT_EQ(item->notifications(), std::vector{kUnreachableNotice}) << url;
  }
}

}  // namespace
}  // namespace ketrona
