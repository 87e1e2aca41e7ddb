// One poll cycle against a local HTTPS service that answers as each case says.
#include "service/notification_poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/desktop_messages.h"
#include "platform/desktop/status_notification.h"
#include "service/notification_batch.h"
#include "support/fake_status_item.h"
#include "support/https_server.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TestLauncher;

using Shown = std::pair<std::string, std::string>;  // title, body

// Every poll here is answered; the budget only has to outlast a slow handshake, or an answer of 8 MB,
// under ThreadSanitizer on a loaded two-core machine.
constexpr std::chrono::milliseconds kPollAnsweredWithin = 30s;

// Answers every poll with the current status and body, and keeps the request targets.
class PollService {
 public:
  // The body of a 200 answer to the poll with this since_id (its decimal text).
  using Body = std::function<std::string(const std::string& since_id)>;

  PollService() {
    server_.routes().Get("/api/launcher/poll", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      targets_.push_back(req.target);
      res.status = status_;
      // In a type httplib leaves uncompressed: compressing answers of megabytes would take most of the test's time.
      if (status_ == 200) res.set_content(body_(req.get_param_value("since_id")), "application/octet-stream");
    });
    server_.start();
  }

  void answer(int status, std::string body) {
    answer(status, [body = std::move(body)](const std::string&) { return body; });
  }
  void answer(int status, Body body) {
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
  Body body_;
  std::vector<std::string> targets_;
  // Last, so it is destroyed first: its threads may still be answering with the members above.
  LocalHttpsServer server_;
};

struct PollOutcome {
  std::vector<Shown> shown;
  std::vector<std::string> log;
  std::string since_id;
  bool online;
};

// Runs one cycle from since_id = 10 and server_online = !expected, so every field must be written.
// A notification titled "unshowable" fails to show, as a broken desktop would.
PollOutcome poll_with(PollService& service, int status, const std::string& body, bool expect_online) {
  service.answer(status, body);
  auto launcher = service.launcher();
  launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
  launcher->state.since_id.store(ExactInteger(10));
  launcher->state.server_online.store(!expect_online);
  PollOutcome outcome;
  poll_once(
      launcher->ctx,
      [&](const std::string& shown_body, const std::string& title) {
        if (title == "unshowable") throw std::runtime_error("no desktop");
        outcome.shown.emplace_back(title, shown_body);
      },
      kPollAnsweredWithin);
  outcome.log = launcher->log_lines();
  outcome.since_id = launcher->state.since_id.load().text();
  outcome.online = launcher->state.server_online.load();
  return outcome;
}

// {"id": id, "title": title} for each, as a poll answer.
std::string answer_of(const std::vector<std::pair<std::string, std::string>>& id_and_title) {
  std::string list;
  for (const auto& [id, title] : id_and_title) {
    list += std::string(list.empty() ? "" : ", ") + R"({"id": )" + id + R"(, "title": ")" + title + R"("})";
  }
  return R"({"notifications": [)" + list + "]}";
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
    std::string since_id;
    bool online;
  };
  const Case cases[] = {
      {"server error", 500, "", {}, {}, "10", false},
      {"a list, not an object", 200, "[]", {}, {}, "10", false},
      {"not JSON", 200, "<html>", {}, {}, "10", false},
      {"no notifications member", 200, "{}", {}, {}, "10", true},
      {"empty list", 200, R"({"notifications": []})", {}, {}, "10", true},
      {"null", 200, R"({"notifications": null})", {}, {}, "10", true},
      {"ids out of order",
       200,
       R"({"notifications": [{"id": 7, "title": "A", "body": "a"}, {"id": 12, "title": "B", "body": "b"},
                             {"id": 9, "title": "C", "body": "c"}]})",
       {{"A", "a"}, {"B", "b"}, {"C", "c"}},
       {"[INFO] Notification #7: A", "[INFO] Notification #12: B", "[INFO] Notification #9: C"},
       "12",
       true},
      {"ids in text",
       200,
       R"({"notifications": [{"id": "15", "title": "T"}, {"id": " 16 ", "title": "U"}]})",
       {{"T", ""}, {"U", ""}},
       {"[INFO] Notification #15: T", "[INFO] Notification # 16 : U"},
       "16",
       true},
      {"an id that is no number",
       200,
       R"({"notifications": [{"id": "abc", "title": "T", "body": "x"}]})",
       {{"T", "x"}},
       {"[INFO] Notification #abc: T"},
       "10",
       true},
      {"no title",
       200,
       R"({"notifications": [{"id": 11, "body": "x"}]})",
       {{"Ketrona", "x"}},
       {"[INFO] Notification #11: None"},
       "11",
       true},
      {"entries that are no objects",
       200,
       R"({"notifications": [{"id": 11, "title": "A"}, "junk", 99, [13], null, {"id": 12, "title": "B"}]})",
       {{"A", ""}, {"B", ""}},
       {"[INFO] Notification #11: A", "[INFO] Notification #12: B"},
       "12",
       true},
      {"a notification that cannot be shown",
       200,
       R"({"notifications": [{"id": 11, "title": "unshowable"}, {"id": 12, "title": "B"}]})",
       {{"B", ""}},
       {"[INFO] Notification #12: B"},
       "12",
       true},
      {"a number", 200, R"({"notifications": 5})", {}, {}, "10", false},
      {"true", 200, R"({"notifications": true})", {}, {}, "10", false},
      {"an object", 200, R"({"notifications": {"a": 1}})", {}, {}, "10", true},
      {"a text", 200, R"({"notifications": "abc"})", {}, {}, "10", true},
      {"a long body",
       200,
       R"({"notifications": [{"id": 11, "title": "T", "body": ")" + long_body + "\"}]}",
       {{"T", long_body.substr(0, 220)}},
       {"[INFO] Notification #11: T"},
       "11",
       true},
      {"an id beyond 64 bits",
       200,
       R"({"notifications": [{"id": 99999999999999999999, "title": "T"}]})",
       {{"T", ""}},
       {"[INFO] Notification #1e+20: T"},
       "100000000000000000000",  // the JSON reader's double for it, exactly
       true},
      // At most five a poll; since_id must not pass one that is left out.
      {"more than five: the smallest new ids, in the order received",
       200,
       answer_of({{"17", "Q"}, {"\"12\"", "L"}, {"16", "P"}, {"11", "K"}, {"15", "O"}, {"14", "N"}, {"13", "M"}}),
       {{"L", ""}, {"K", ""}, {"O", ""}, {"N", ""}, {"M", ""}},
       {"[INFO] Notification #12: L", "[INFO] Notification #11: K", "[INFO] Notification #15: O",
        "[INFO] Notification #14: N", "[INFO] Notification #13: M"},
       "15",
       true},
      {"more than five: new ids first, then old ids and ids that are no number in the order received",
       200,
       answer_of({{"\"abc\"", "Text"}, {"3", "Old"}, {"2", "Older"}, {"11", "K"}, {"12", "L"}, {"13", "M"}}),
       {{"Text", ""}, {"Old", ""}, {"K", ""}, {"L", ""}, {"M", ""}},
       {"[INFO] Notification #abc: Text", "[INFO] Notification #3: Old", "[INFO] Notification #11: K",
        "[INFO] Notification #12: L", "[INFO] Notification #13: M"},
       "13",
       true},
      // A service that sends one id again and again: the five shown stand for the sixth.
      {"more than five with the same id",
       200,
       answer_of({{"11", "A"}, {"11", "B"}, {"11", "C"}, {"11", "D"}, {"11", "E"}, {"11", "F"}}),
       {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}, {"E", ""}},
       {"[INFO] Notification #11: A", "[INFO] Notification #11: B", "[INFO] Notification #11: C",
        "[INFO] Notification #11: D", "[INFO] Notification #11: E"},
       "11",
       true},
      {"entries that are no objects do not count",
       200,
       R"({"notifications": ["junk", [1], 7, {"id": 11, "title": "K"}, {"id": 12, "title": "L"},
                             {"id": 13, "title": "M"}, {"id": 14, "title": "N"}, {"id": 15, "title": "O"}]})",
       {{"K", ""}, {"L", ""}, {"M", ""}, {"N", ""}, {"O", ""}},
       {"[INFO] Notification #11: K", "[INFO] Notification #12: L", "[INFO] Notification #13: M",
        "[INFO] Notification #14: N", "[INFO] Notification #15: O"},
       "15",
       true},
      {"nesting that would overflow the stack",
       200,
       R"({"notifications": [{"id": 11, "title": )" + deep_title + "}]}",
       {},
       {},
       "10",
       false},
  };
  PollService service;
  for (const auto& c : cases) {
    const PollOutcome outcome = poll_with(service, c.status, c.body, c.online);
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
  const PollOutcome outcome = poll_with(service, 200, R"({"notifications": [{"id": 3, "title": "Old"}]})", true);
  // Shown again: leaving out duplicates is the service's business.
  EXPECT_EQ(outcome.shown, (std::vector<Shown>{{"Old", ""}}));
  EXPECT_EQ(outcome.since_id, "10");
}

TEST(PollOnce, WithoutADeviceIdentifierAsksNothing) {
  PollService service;
  service.answer(200, R"({"notifications": [{"id": 11, "title": "T"}]})");
  auto launcher = service.launcher();
  launcher->state.server_online.store(true);
  int shown = 0;
  poll_once(
      launcher->ctx, [&](const std::string&, const std::string&) { ++shown; }, kPollAnsweredWithin);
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
  poll_once(launcher->ctx, show, kPollAnsweredWithin);
  std::this_thread::sleep_for(2500ms);
  launcher->state.server_online.store(false);
  service.answer(200, R"({"notifications": [{"id": 12, "title": "After"}]})");
  poll_once(launcher->ctx, show, kPollAnsweredWithin);

  EXPECT_TRUE(launcher->state.server_online.load());
  EXPECT_EQ(shown, (std::vector<Shown>{{"Before", ""}, {"After", ""}}));
  EXPECT_EQ(launcher->state.since_id.load().text(), "12");
}

TEST(PollOnce, AnUnreachableServiceIsOffline) {
  TestLauncher launcher;  // its service address has nothing listening
  launcher.state.device_id.store("ABCDEFGHIJKLMNOP");
  launcher.state.server_online.store(true);
  poll_once(
      launcher.ctx, [](const std::string&, const std::string&) {}, kPollAnsweredWithin);
  EXPECT_FALSE(launcher.state.server_online.load());
  EXPECT_TRUE(launcher.log_lines().empty());
}

// A stuck notification daemon: the tool never ends. Both of the notification's children (the status
// item's, then the fallback) are killed at their deadline, so the poll ends and the next poll's
// notification still reaches the tool.
TEST(PollNotifications, AToolThatNeverEndsHoldsUpNoLaterPoll) {
  PollService service;
  auto launcher = service.launcher();
  launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
  // The status item's notification, as the tray's own does it: through the desktop's tool.
  auto tray = std::make_shared<testing::FakeStatusItem>();
  tray->on_notify = [&](const testing::FakeStatusItem::Notification& shown) {
    show_status_notification(launcher->spawner, launcher->profile, shown.message, shown.title);
  };
  launcher->state.tray.store(tray);
  launcher->spawner.hang("osascript");
  const ShowNotification show = [&](const std::string& body, const std::string& title) {
    notify(launcher->ctx, body, title);
  };

  service.answer(200, R"({"notifications": [{"id": 11, "title": "First", "body": "one"}]})");
  auto polls = std::async(std::launch::async, [&] {
    poll_once(launcher->ctx, show, kPollAnsweredWithin);
    service.answer(200, R"({"notifications": [{"id": 12, "title": "Second", "body": "two"}]})");
    poll_once(launcher->ctx, show, kPollAnsweredWithin);
  });
  if (polls.wait_for(2 * kPollAnsweredWithin) != std::future_status::ready) {
    ADD_FAILURE() << "a poll is still waiting for the notification tool";
    while (polls.wait_for(10ms) != std::future_status::ready) {
      for (const auto& child : launcher->spawner.children()) child->finish();
    }
  }

  const auto script = [](const char* body, const char* title) {
    return std::vector<std::string>{"osascript", "-e",
                                    "display notification \"" + std::string(body) + "\" with title \"" + title + "\""};
  };
  EXPECT_EQ(launcher->spawner.argvs(),
            (std::vector<std::vector<std::string>>{script("one", "First"), script("one", "First"),
                                                   script("two", "Second"), script("two", "Second")}));
  for (const auto& child : launcher->spawner.children()) EXPECT_TRUE(child->killed());
  EXPECT_EQ(launcher->log_lines(),
            (std::vector<std::string>{"[INFO] Notification #11: First", "[INFO] Notification #12: Second"}));
  EXPECT_EQ(launcher->state.since_id.load().text(), "12");
}

// The list of a poll answer: the notifications with ids first..first+count-1, in a fixed shuffled
// order, each with the title title_of(id) and the body "body-<id>".
std::string shuffled_answer(std::int64_t first, int count, const std::function<std::string(std::int64_t)>& title_of) {
  std::string list;
  for (int step = 0; step < count; ++step) {
    const std::int64_t id = first + (step * 37) % count;  // 37 is prime to the counts used: each id once
    list += std::string(list.empty() ? "" : ",") + R"({"id": )" + std::to_string(id) + R"(, "title": ")" +
            title_of(id) + R"(", "body": "body-)" + std::to_string(id) + "\"}";
  }
  return R"({"notifications": [)" + list + "]}";
}

// What the launcher shows through its notification tool without a tray: one child per notification.
struct ToolRun {
  explicit ToolRun(TestLauncher& launcher)
      : show([&launcher](const std::string& body, const std::string& title) { notify(launcher.ctx, body, title); }) {}
  ShowNotification show;

  // The bodies of the notifications that children from `first` on were started for.
  static std::vector<std::string> bodies(const TestLauncher& launcher, std::size_t first) {
    std::vector<std::string> shown;
    const auto argvs = launcher.spawner.argvs();
    for (std::size_t i = first; i < argvs.size(); ++i) {
      const std::string& script = argvs[i].at(2);
      const auto body = script.find("body-");
      shown.push_back(script.substr(body, script.find('"', body) - body));
    }
    return shown;
  }
};

// 80 notifications with 100 kB titles in one answer, as a service with a long queue sends them: five
// tool children and five records of some 360 bytes, where every title whole took 8 MB of log.
TEST(PollNotifications, AFloodOfHugeTitlesLeavesTheDesktopAndTheLogBounded) {
  const std::string long_title(100000, 't');
  const auto title_of = [&](std::int64_t id) { return std::to_string(id) + long_title; };
  PollService service;
  service.answer(200,
                 [&](const std::string& since_id) { return shuffled_answer(std::stoll(since_id) + 1, 80, title_of); });
  auto launcher = service.launcher();
  launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
  launcher->state.since_id.store(ExactInteger(10));
  const ToolRun tool(*launcher);
  poll_once(launcher->ctx, tool.show, kPollAnsweredWithin);

  EXPECT_TRUE(launcher->state.server_online.load());
  EXPECT_EQ(ToolRun::bodies(*launcher, 0).size(), kNotificationsPerPoll);
  EXPECT_LE(std::filesystem::file_size(launcher->settings.log_file), 4096u);
  std::vector<std::string> records;
  for (std::int64_t id = 11; id <= 15; ++id) {
    records.push_back("[INFO] Notification #" + std::to_string(id) + ": " + title_of(id).substr(0, 220));
  }
  std::vector<std::string> logged = launcher->log_lines();
  std::ranges::sort(logged);
  EXPECT_EQ(logged, records);
  EXPECT_EQ(launcher->state.since_id.load().text(), "15");
}

// A queue of 80, sent out of order, by a service that honours since_id and by one that sends the whole
// queue every time: five a poll, and after 16 polls each has been shown once, none left out.
TEST(PollNotifications, AQueueLongerThanOnePollShowsIsShownWholeOverThePolls) {
  constexpr int kQueued = 80;
  const auto title_of = [](std::int64_t id) { return "N" + std::to_string(id); };
  for (const bool honours_since_id : {true, false}) {
    SCOPED_TRACE(honours_since_id ? "honours since_id" : "ignores since_id");
    PollService service;
    service.answer(200, [&](const std::string& since_text) {
      if (!honours_since_id) return shuffled_answer(1, kQueued, title_of);
      const std::int64_t since_id = std::stoll(since_text);
      return since_id >= kQueued ? R"({"notifications": []})"
                                 : shuffled_answer(since_id + 1, kQueued - static_cast<int>(since_id), title_of);
    });
    auto launcher = service.launcher();
    launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
    const ToolRun tool(*launcher);

    std::vector<std::string> shown;
    for (int poll = 0; poll < kQueued / static_cast<int>(kNotificationsPerPoll); ++poll) {
      const std::size_t before = launcher->spawner.requests().size();
      poll_once(launcher->ctx, tool.show, kPollAnsweredWithin);
      const auto now = ToolRun::bodies(*launcher, before);
      EXPECT_EQ(now.size(), kNotificationsPerPoll) << "poll " << poll;
      shown.insert(shown.end(), now.begin(), now.end());
    }
    std::vector<std::string> every;
    for (int id = 1; id <= kQueued; ++id) every.push_back("body-" + std::to_string(id));
    std::ranges::sort(shown);
    std::ranges::sort(every);
    EXPECT_EQ(shown, every);
    EXPECT_EQ(launcher->state.since_id.load().text(), std::to_string(kQueued));
  }
}

// Ids from 2^63 on, as numbers, and ids past 64 bits in text, from a service that honours since_id: each
// is shown once over the polls. They all used to read as 2^63 - 1, so since_id stuck there, the first five
// came again at every poll and the rest never.
TEST(PollNotifications, IdsPast63BitsAreShownEachOnceOverThePolls) {
  const std::vector<std::vector<std::string>> queues = {
      {"9223372036854775808", "9223372036854775809", "9223372036854775810", "9223372036854775811",
       "9223372036854775812", "9223372036854775813", "9223372036854775814"},
      {"9223372036854775805", "9223372036854775806", "9223372036854775807", "9223372036854775808",
       "9223372036854775809", "9223372036854775810", "9223372036854775811"},
      {R"("100000000000000000000000000001")", R"("100000000000000000000000000002")",
       R"("100000000000000000000000000003")", R"("100000000000000000000000000004")",
       R"("100000000000000000000000000005")", R"("100000000000000000000000000006")",
       R"("100000000000000000000000000007")"},
  };
  // The id a JSON fragment of the queue stands for, exactly.
  const auto id_of = [](std::string fragment) {
    std::erase(fragment, '"');
    return *ExactInteger::parse(fragment);
  };
  for (const auto& queue : queues) {
    SCOPED_TRACE(queue.front());
    PollService service;
    // Newest first: the order of the list is not the order of the ids.
    service.answer(200, [&](const std::string& since_id) {
      const ExactInteger since = *ExactInteger::parse(since_id);
      std::string list;
      for (auto id = queue.rbegin(); id != queue.rend(); ++id) {
        if (id_of(*id) <= since) continue;
        list += std::string(list.empty() ? "" : ",") + R"({"id": )" + *id + R"(, "title": "T", "body": "body-)" +
                id_of(*id).text() + "\"}";
      }
      return R"({"notifications": [)" + list + "]}";
    });
    auto launcher = service.launcher();
    launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
    const ToolRun tool(*launcher);
    for (int poll = 0; poll < 4; ++poll) poll_once(launcher->ctx, tool.show, kPollAnsweredWithin);

    std::vector<std::string> shown = ToolRun::bodies(*launcher, 0);
    std::vector<std::string> every;
    for (const auto& id : queue) every.push_back("body-" + id_of(id).text());
    std::ranges::sort(shown);
    std::ranges::sort(every);
    EXPECT_EQ(shown, every);
    EXPECT_EQ(launcher->state.since_id.load().text(), id_of(queue.back()).text());
  }
}

}  // namespace
}  // namespace ketrona
