// The "Check server status" check against a local HTTPS service, with a stand-in menu-bar item.
#include "service/server_status.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/status_item.h"
#include "support/https_server.h"
#include "support/misbehaving_server.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TestLauncher;

// Records what the launcher asks of its menu-bar item.
class RecordingStatusItem final : public StatusItem {
 public:
  void run() override {}
  void stop() override {}
  void update_menu() override { ++menu_updates; }
  void notify(const std::string& message, const std::string& title) override {
    notifications.emplace_back(title, message);
  }

  int menu_updates = 0;
  std::vector<std::pair<std::string, std::string>> notifications;  // title, message
};

const std::pair<std::string, std::string> kOnline{"Ketrona", "Server is online."};
const std::pair<std::string, std::string> kUnreachable{"Ketrona",
                                                       "Server is unreachable \u2014 check your connection."};

TEST(CheckServerStatus, TellsWhatTheServiceAnsweredAndRefreshesTheMenu) {
  LocalHttpsServer server;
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
    std::pair<std::string, std::string> notification;
  };
  for (const Case& c : {Case{200, true, kOnline}, Case{503, false, kUnreachable}, Case{204, false, kUnreachable}}) {
    status = c.status;
    TestLauncher launcher({.server_url = server.url(), .ca_file = server.ca_file()});
    const auto item = std::make_shared<RecordingStatusItem>();
    launcher.state.tray.store(item);
    launcher.state.server_online.store(!c.online);

    // Answered at once; the budget only has to outlast a slow handshake under the sanitizers.
    check_server_status(launcher.ctx, 10s);

    EXPECT_EQ(launcher.state.server_online.load(), c.online) << c.status;
    EXPECT_EQ(item->menu_updates, 1) << c.status;
    EXPECT_EQ(item->notifications, std::vector{c.notification}) << c.status;
    EXPECT_TRUE(launcher.log_lines().empty()) << c.status;
  }
}

TEST(CheckServerStatus, AServiceThatCannotBeReachedIsUnreachable) {
  testing::MisbehavingServer silent("", testing::MisbehavingServer::Ending::kStaySilent);
  for (const std::string& url : {"https://127.0.0.1:" + std::to_string(testing::refused_port()), silent.url("http")}) {
    TestLauncher launcher({.server_url = url, .ca_file = {}, .plain_http = true});
    const auto item = std::make_shared<RecordingStatusItem>();
    launcher.state.tray.store(item);
    launcher.state.server_online.store(true);

    check_server_status(launcher.ctx, 1s);

    EXPECT_FALSE(launcher.state.server_online.load()) << url;
    EXPECT_EQ(item->notifications, std::vector{kUnreachable}) << url;
  }
}

}  // namespace
}  // namespace ketrona
