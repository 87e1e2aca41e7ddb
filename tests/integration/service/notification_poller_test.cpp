// One poll cycle against a local HTTPS service that answers as each case says.
#include "service/notification_poller.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

#include "support/https_server.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TestLauncher;

using Shown = std::pair<std::string, std::string>;  // title, body

// Every poll here is answered; the budget only has to outlast a slow handshake under the sanitizers.
constexpr std::chrono::milliseconds kAnswerWithin = 10s;

// Answers every poll with the current status and body, and keeps the request targets.
class PollService {
 public:
  PollService() {
    server_.routes().Get("/api/launcher/poll", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      targets_.push_back(req.target);
      res.status = status_;
      if (status_ == 200) res.set_content(body_, "application/json");
    });
    server_.start();
  }

  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    targets_.clear();
  }
  [[nodiscard]] std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  // How long the service honours a TLS session it has handed out.
  void keep_sessions_for(long seconds) { SSL_CTX_set_timeout(&server_.tls(), seconds); }
  [[nodiscard]] std::unique_ptr<TestLauncher> launcher() const {
    return std::make_unique<TestLauncher>(
        testing::TestLauncherOptions{.server_url = server_.url(), .ca_file = server_.ca_file()});
  }

 private:
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::vector<std::string> targets_;
  // Last, so it is destroyed first: its threads may still be answering with the members above.
  LocalHttpsServer server_;
};

struct Outcome {
  std::vector<Shown> shown;
  std::vector<std::string> log;
  std::int64_t since_id;
  bool online;
};

// Runs one cycle from since_id = 10 and server_online = !expected, so every field must be written.
// A notification titled "unshowable" fails to show, as a broken desktop would.
Outcome poll_with(PollService& service, int status, const std::string& body, bool expect_online) {
  service.answer(status, body);
  auto launcher = service.launcher();
  launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
  launcher->state.since_id.store(10);
  launcher->state.server_online.store(!expect_online);
  Outcome outcome;
  poll_once(
      launcher->ctx,
      [&](const std::string& shown_body, const std::string& title) {
        if (title == "unshowable") throw std::runtime_error("no desktop");
        outcome.shown.emplace_back(title, shown_body);
      },
      kAnswerWithin);
  outcome.log = launcher->log_lines();
  outcome.since_id = launcher->state.since_id.load();
  outcome.online = launcher->state.server_online.load();
  return outcome;
}

TEST(PollOnce, HandlesEachKindOfAnswer) {
  const std::string long_body(500, 'b');
  const std::string deep_title = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string what;
    int status;
    std::string body;
    std::vector<Shown> shown;
    std::vector<std::string> log;
    std::int64_t since_id;
    bool online;
  };
  const Case cases[] = {
      {"server error", 500, "", {}, {}, 10, false},
      {"a list, not an object", 200, "[]", {}, {}, 10, false},
      {"not JSON", 200, "<html>", {}, {}, 10, false},
      {"no notifications member", 200, "{}", {}, {}, 10, true},
      {"empty list", 200, R"({"notifications": []})", {}, {}, 10, true},
      {"null", 200, R"({"notifications": null})", {}, {}, 10, true},
      {"ids out of order",
       200,
       R"({"notifications": [{"id": 7, "title": "A", "body": "a"}, {"id": 12, "title": "B", "body": "b"},
                             {"id": 9, "title": "C", "body": "c"}]})",
       {{"A", "a"}, {"B", "b"}, {"C", "c"}},
       {"[INFO] Notification #7: A", "[INFO] Notification #12: B", "[INFO] Notification #9: C"},
       12,
       true},
      {"ids in text",
       200,
       R"({"notifications": [{"id": "15", "title": "T"}, {"id": " 16 ", "title": "U"}]})",
       {{"T", ""}, {"U", ""}},
       {"[INFO] Notification #15: T", "[INFO] Notification # 16 : U"},
       16,
       true},
      {"an id that is no number",
       200,
       R"({"notifications": [{"id": "abc", "title": "T", "body": "x"}]})",
       {{"T", "x"}},
       {"[INFO] Notification #abc: T"},
       10,
       true},
      {"no title",
       200,
       R"({"notifications": [{"id": 11, "body": "x"}]})",
       {{"Ketrona", "x"}},
       {"[INFO] Notification #11: None"},
       11,
       true},
      {"entries that are no objects",
       200,
       R"({"notifications": [{"id": 11, "title": "A"}, "junk", 99, [13], null, {"id": 12, "title": "B"}]})",
       {{"A", ""}, {"B", ""}},
       {"[INFO] Notification #11: A", "[INFO] Notification #12: B"},
       12,
       true},
      {"a notification that cannot be shown",
       200,
       R"({"notifications": [{"id": 11, "title": "unshowable"}, {"id": 12, "title": "B"}]})",
       {{"B", ""}},
       {"[INFO] Notification #12: B"},
       12,
       true},
      {"a number", 200, R"({"notifications": 5})", {}, {}, 10, false},
      {"true", 200, R"({"notifications": true})", {}, {}, 10, false},
      {"an object", 200, R"({"notifications": {"a": 1}})", {}, {}, 10, true},
      {"a text", 200, R"({"notifications": "abc"})", {}, {}, 10, true},
      {"a long body",
       200,
       R"({"notifications": [{"id": 11, "title": "T", "body": ")" + long_body + "\"}]}",
       {{"T", long_body.substr(0, 220)}},
       {"[INFO] Notification #11: T"},
       11,
       true},
      {"an id beyond 64 bits",
       200,
       R"({"notifications": [{"id": 99999999999999999999, "title": "T"}]})",
       {{"T", ""}},
       {"[INFO] Notification #1e+20: T"},
       std::numeric_limits<std::int64_t>::max(),
       true},
      {"nesting that would overflow the stack",
       200,
       R"({"notifications": [{"id": 11, "title": )" + deep_title + "}]}",
       {},
       {},
       10,
       false},
  };
  PollService service;
  for (const auto& c : cases) {
    const Outcome outcome = poll_with(service, c.status, c.body, c.online);
    EXPECT_EQ(outcome.shown, c.shown) << c.what;
    EXPECT_EQ(outcome.log, c.log) << c.what;
    EXPECT_EQ(outcome.since_id, c.since_id) << c.what;
    EXPECT_EQ(outcome.online, c.online) << c.what;
    EXPECT_EQ(service.targets(), std::vector<std::string>{"/api/launcher/poll?hwid=ABCDEFGHIJKLMNOP&since_id=10"})
        << c.what;
  }
}

TEST(PollOnce, SinceIdNeverGoesBack) {
  PollService service;
  const Outcome outcome = poll_with(service, 200, R"({"notifications": [{"id": 3, "title": "Old"}]})", true);
  // Shown again: leaving out duplicates is the service's business.
  EXPECT_EQ(outcome.shown, (std::vector<Shown>{{"Old", ""}}));
  EXPECT_EQ(outcome.since_id, 10);
}

TEST(PollOnce, WithoutADeviceIdentifierAsksNothing) {
  PollService service;
  service.answer(200, R"({"notifications": [{"id": 11, "title": "T"}]})");
  auto launcher = service.launcher();
  launcher->state.server_online.store(true);
  int shown = 0;
  poll_once(
      launcher->ctx, [&](const std::string&, const std::string&) { ++shown; }, kAnswerWithin);
  EXPECT_TRUE(service.targets().empty());
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(launcher->state.server_online.load());
}

// Connections and TLS sessions are kept from one poll to the next. After a pause longer than the
// service keeps either (a laptop that slept), the next poll still gets its answer.
TEST(PollOnce, AfterALongPauseTheServiceIsAskedAgain) {
  PollService service;  // closes a connection after 1 s idle
  service.keep_sessions_for(1);
  auto launcher = service.launcher();
  launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
  std::vector<Shown> shown;
  const ShowNotification show = [&](const std::string& body, const std::string& title) {
    shown.emplace_back(title, body);
  };
  service.answer(200, R"({"notifications": [{"id": 11, "title": "Before"}]})");
  poll_once(launcher->ctx, show, kAnswerWithin);
  std::this_thread::sleep_for(2500ms);
  launcher->state.server_online.store(false);
  service.answer(200, R"({"notifications": [{"id": 12, "title": "After"}]})");
  poll_once(launcher->ctx, show, kAnswerWithin);

  EXPECT_TRUE(launcher->state.server_online.load());
  EXPECT_EQ(shown, (std::vector<Shown>{{"Before", ""}, {"After", ""}}));
  EXPECT_EQ(launcher->state.since_id.load(), 12);
}

TEST(PollOnce, AnUnreachableServiceIsOffline) {
  TestLauncher launcher;  // its service address has nothing listening
  launcher.state.device_id.store("ABCDEFGHIJKLMNOP");
  launcher.state.server_online.store(true);
  poll_once(
      launcher.ctx, [](const std::string&, const std::string&) {}, kAnswerWithin);
  EXPECT_FALSE(launcher.state.server_online.load());
  EXPECT_TRUE(launcher.log_lines().empty());
}

}  // namespace
}  // namespace ketrona
