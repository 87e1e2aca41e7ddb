// Every operation that talks to the panel service, against a service that misbehaves in one way:
// what the user is shown, what the log says and what stays on disk. Each operation gets its own
// launcher and runs beside the others, with time-outs passed in so the product's stay untouched.
#include "integration/app/hostile_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "app/maintenance_gate.h"
#include "service/notification_poller.h"
#include "service/server_status.h"
#include "service/session_launch.h"
#include "support/fake_status_item.h"
#include "support/user_texts.h"
#include "update/update_check.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::HostileService;
using testing::Hostility;
using testing::kTimedOutAlert;
using testing::kUnreachableAlert;
using testing::kUpdateFailed;
using testing::TestLauncher;

// Well beyond the slow service's one-second pause between bytes, and beyond a TLS handshake on a
// loaded machine under a sanitizer, so only the hostility itself decides the outcome.
constexpr auto kTimeout = 10s;
// Longer than the time-out of each wait, as the product's is, so that silence still ends at the time-out.
constexpr auto kAnswerDeadline = 15s;
// Beyond the deadline: the watchdog's granularity and a loaded machine.
constexpr auto kLongestOperation = kAnswerDeadline + 5s;

const std::string kErrorAlert =
    "Ketrona \u2014 Error: An unexpected error occurred while starting Ketrona.\n\nPlease try again.\n";
const std::string kOnlineStatus = "Server is online.";
const std::string kUnreachableStatus = "Server is unreachable \u2014 check your connection.";
const std::vector<std::string> kLaunchedLog{"[INFO] Token registered OK.", "[INFO] Opened panel in default browser."};
// The failure record, then the one that tells this fault from the others.
std::vector<std::string> update_failed_because(const std::string& reason) {
  return {kUpdateFailed, "[DEBUG] Why update check failed: " + reason};
}

struct Seen {
  std::chrono::steady_clock::duration took{};
  bool gate_closed = false;
  bool launched = false;
  std::string printed;  // standard output: where alerts land when no dialog can be shown
  std::vector<std::string> log;
  bool online = false;
  std::vector<std::string> notices;
  std::set<std::string> files_in_base;  // besides the log
  std::optional<std::string> pending;
};

std::unique_ptr<TestLauncher> launcher_for(const HostileService& service) {
  auto launcher = std::make_unique<TestLauncher>(testing::TestLauncherOptions{
      .server_url = service.url(), .ca_file = service.ca_file(), .answer_deadline = kAnswerDeadline});
  launcher->spawner.fail_to_start("osascript");
  launcher->state.device_id.store("ABCDEFGHIJKLMNOP");
  return launcher;
}

Seen what_remains(const TestLauncher& launcher) {
  Seen seen;
  seen.printed = launcher.out.str();
  seen.log = launcher.log_lines();
  seen.online = launcher.state.server_online.load();
  seen.pending = launcher.state.pending_update.load();
  for (const auto& entry : std::filesystem::directory_iterator(launcher.settings.data_directory)) {
    if (entry.path() != launcher.settings.log_file) seen.files_in_base.insert(entry.path().filename().string());
  }
  return seen;
}

// Runs an operation and tells how long it took.
template <typename Operation>
std::chrono::steady_clock::duration timed(Operation&& operation) {
  const auto started = std::chrono::steady_clock::now();
  operation();
  return std::chrono::steady_clock::now() - started;
}

Seen pass_gate(const HostileService& service) {
  auto launcher = launcher_for(service);
  bool closed = false;
  const auto took = timed([&] { closed = under_maintenance(launcher->ctx, kTimeout); });
  Seen seen = what_remains(*launcher);
  seen.took = took;
  seen.gate_closed = closed;
  return seen;
}

Seen launch(const HostileService& service) {
  auto launcher = launcher_for(service);
  bool launched = false;
  const auto took = timed([&] { launched = launch_panel(launcher->ctx, kTimeout); });
  Seen seen = what_remains(*launcher);
  seen.took = took;
  seen.launched = launched;
  return seen;
}

Seen poll(const HostileService& service) {
  auto launcher = launcher_for(service);
  launcher->state.server_online.store(true);
  std::vector<std::string> shown;
  const auto took = timed([&] {
    poll_once(
        launcher->ctx, [&](const std::string& body, const std::string&) { shown.push_back(body); }, kTimeout);
  });
  Seen seen = what_remains(*launcher);
  seen.took = took;
  seen.notices = shown;
  return seen;
}

Seen check_status(const HostileService& service) {
  auto launcher = launcher_for(service);
  const auto item = std::make_shared<testing::FakeStatusItem>();
  launcher->state.tray.store(item);
  const auto took = timed([&] { check_server_status(launcher->ctx, kTimeout); });
  Seen seen = what_remains(*launcher);
  seen.took = took;
  for (const auto& notification : item->notifications()) seen.notices.push_back(notification.message);
  return seen;
}

Seen check_update(const HostileService& service) {
  auto launcher = launcher_for(service);
  launcher->settings.app_version = "2.0.2";
  const auto took = timed([&] { check_update(launcher->ctx, {.query = kTimeout, .image = kTimeout}); });
  Seen seen = what_remains(*launcher);
  seen.took = took;
  return seen;
}

struct Expected {
  Hostility hostility;
  bool launched;
  std::string launch_alert;
  std::vector<std::string> launch_log;
  bool poll_online;
  std::string status_notice;
  std::vector<std::string> update_log;
};

const Expected kCases[] = {
    {Hostility::kSilent,
     false,
     kTimedOutAlert,
     {},
     false,
     kUnreachableStatus,
     update_failed_because("time-out waiting for data: no data for 10000 ms")},
    {Hostility::kSlow,
     true,
     "",
     kLaunchedLog,
     true,
     kOnlineStatus,
     {"[INFO] Update available: 2.0.2 -> 3", "[INFO] Update downloaded; will open installer on exit."}},
    // Only the status of these answers counts: the body is neither needed nor read.
    {Hostility::kTrickling, true, "", kLaunchedLog, false, kOnlineStatus,
     update_failed_because("time-out waiting for data: no whole answer within 15000 ms")},
    {Hostility::kGigabyteAnswer, true, "", kLaunchedLog, false, kOnlineStatus,
     update_failed_because("transfer failure: answer body larger than 8388608 bytes")},
    {Hostility::kUntrustedCertificate,
     false,
     kUnreachableAlert,
     {},
     false,
     kUnreachableStatus,
     update_failed_because("TLS failure: SSL peer certificate or SSH remote key was not OK: unable to get local issuer "
                           "certificate")},
    {Hostility::kExpiredCertificate,
     false,
     kUnreachableAlert,
     {},
     false,
     kUnreachableStatus,
     update_failed_because("TLS failure: SSL peer certificate or SSH remote key was not OK: certificate has expired")},
    {Hostility::kRedirectLoop,
     false,
     kErrorAlert,
     {},
     false,
     kUnreachableStatus,
     update_failed_because("transfer failure: Number of redirects hit maximum amount")},
};

void PrintTo(const Expected& expected, std::ostream* out) { *out << testing::name_of(expected.hostility); }

class AgainstAHostileService : public ::testing::TestWithParam<Expected> {};

TEST_P(AgainstAHostileService, EachOperationEndsAsTheUserShouldSeeIt) {
  const Expected& expected = GetParam();
  const HostileService service(expected.hostility);

  auto gate = std::async(std::launch::async, [&] { return pass_gate(service); });
  auto launched = std::async(std::launch::async, [&] { return launch(service); });
  auto polled = std::async(std::launch::async, [&] { return poll(service); });
  auto checked = std::async(std::launch::async, [&] { return check_status(service); });
  auto updated = std::async(std::launch::async, [&] { return check_update(service); });

  // No hostile answer closes the gate, though several say that maintenance is on: start-up goes on
  // silently, and in time.
  const Seen gate_seen = gate.get();
  EXPECT_FALSE(gate_seen.gate_closed);
  EXPECT_TRUE(gate_seen.log.empty());
  EXPECT_EQ(gate_seen.printed, "");
  EXPECT_TRUE(gate_seen.files_in_base.empty());
  EXPECT_LT(gate_seen.took, kLongestOperation);

  const Seen launch_seen = launched.get();
  EXPECT_LT(launch_seen.took, kLongestOperation);
  EXPECT_EQ(launch_seen.launched, expected.launched);
  EXPECT_EQ(launch_seen.printed, expected.launch_alert);
  EXPECT_EQ(launch_seen.log, expected.launch_log);
  EXPECT_TRUE(launch_seen.files_in_base.empty());

  // A poll that fails shows nothing and logs nothing: it only turns the status line to offline.
  const Seen poll_seen = polled.get();
  EXPECT_LT(poll_seen.took, kLongestOperation);
  EXPECT_EQ(poll_seen.online, expected.poll_online);
  EXPECT_TRUE(poll_seen.notices.empty());
  EXPECT_TRUE(poll_seen.log.empty());

  const Seen status_seen = checked.get();
  EXPECT_LT(status_seen.took, kLongestOperation);
  EXPECT_EQ(status_seen.notices, std::vector<std::string>{expected.status_notice});
  EXPECT_EQ(status_seen.online, expected.status_notice == kOnlineStatus);
  EXPECT_TRUE(status_seen.log.empty());

  const Seen update_seen = updated.get();
  EXPECT_LT(update_seen.took, kLongestOperation);

  if (expected.hostility == Hostility::kTrickling) {
    // Each wait was short: only the deadline ended the answers that were read.
    for (const Seen* seen : {&gate_seen, &poll_seen, &update_seen}) EXPECT_GE(seen->took, kAnswerDeadline);
  }
  EXPECT_EQ(update_seen.log, expected.update_log);
  if (expected.hostility == Hostility::kSlow) {
    // Each wait is shorter than the time-out, so a slow image still arrives whole.
    EXPECT_EQ(update_seen.files_in_base, std::set<std::string>{"KetRona_3.dmg"});
    EXPECT_TRUE(update_seen.pending);
  } else {
    EXPECT_TRUE(update_seen.files_in_base.empty());
    EXPECT_FALSE(update_seen.pending);
  }

  if (expected.hostility == Hostility::kGigabyteAnswer) {
    // Each client stopped at its cap (or at the status) instead of taking the whole gigabyte in.
    EXPECT_LT(service.bytes_sent(), HostileService::kGigabyte / 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AgainstAHostileService, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(testing::name_of(test.param.hostility)); });

}  // namespace
}  // namespace ketrona
