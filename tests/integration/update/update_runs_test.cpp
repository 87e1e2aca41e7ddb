// When update checks run and what the user is told of them: one check at a time, a click during a check
// answered by that check, the start-up check telling of a new image once and first clearing away what
// earlier runs left in the data directory.
#include "update/update_runs.h"

#include <gtest/gtest.h>

#include "integration/update/update_service.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::FakeStatusItem;
using testing::kDownloadedNotice;
using testing::kFailed;
using testing::kLatestNotice;
using testing::kQuick;
using testing::TestLauncher;
using testing::UpdateService;

using Notices = std::vector<FakeStatusItem::Notification>;

// Waits (boundedly) until `done` holds.
bool within_20s(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(50ms);
  return done();
}

class UpdateRuns : public testing::UpdateCheckTest {
 protected:
  UpdateRuns() { launcher.state.tray.store(tray); }

  // The check has written the first half of /gated.dmg and waits for the gate.
  bool gated_download_halfway() {
    return within_20s([&] {
      std::error_code none_yet;
      return std::filesystem::file_size(in_base("KetRona_3.dmg.part"), none_yet) == UpdateService::kGatedHalf;
    });
  }

  std::shared_ptr<FakeStatusItem> tray = std::make_shared<FakeStatusItem>();
};

TEST_F(UpdateRuns, AManualCheckNotifiesOnlyOnceTheWholeImageIsInBase) {
  std::optional<std::uintmax_t> size_when_shown;  // written by the check's thread before it notifies
  tray->on_notify = [&](const FakeStatusItem::Notification&) {
    std::error_code none;
    size_when_shown = std::filesystem::file_size(in_base("KetRona_3.dmg"), none);
  };
  service.answer_downloads(R"({"version": "3", "mac": "/slow.dmg"})");
  do_update(launcher.ctx, kQuick);

  EXPECT_EQ(tray->wait_for_notifications(1, 20s), Notices{kDownloadedNotice});
  EXPECT_EQ(size_when_shown, UpdateService::kSlowPieces * 1000);
}

TEST_F(UpdateRuns, AManualChecksOutcomeRestsOnWhetherAnImageIsPendingAlone) {
  service.answer_downloads("{}", 503);
  do_update(launcher.ctx, kQuick);
  ASSERT_EQ(tray->wait_for_notifications(1, 20s).size(), 1u);
  launcher.state.pending_update.store(in_base("KetRona_2.9.dmg").string());  // from start-up
  do_update(launcher.ctx, kQuick);

  EXPECT_EQ(tray->wait_for_notifications(2, 20s), (Notices{kLatestNotice, kDownloadedNotice}));
  EXPECT_EQ(service.downloads_queries, 2);
}

TEST(UpdateRunsOffline, EachUseAfterTheLastAnswerChecksAgainAndNotifies) {
  TestLauncher launcher;  // its service address has no listener
  const auto tray = std::make_shared<FakeStatusItem>();
  launcher.state.tray.store(tray);

  do_update(launcher.ctx);
  ASSERT_EQ(tray->wait_for_notifications(1, 20s).size(), 1u);
  do_update(launcher.ctx);

  EXPECT_EQ(tray->wait_for_notifications(2, 20s), (Notices{kLatestNotice, kLatestNotice}));
  const auto lines = launcher.log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kFailed), 2);
}

// Each click used to queue one more thread and one more whole download behind the running check.
TEST_F(UpdateRuns, ClicksDuringACheckStartNoOtherAndAreAnsweredOnceByIt) {
  service.answer_downloads(R"({"version": "3", "mac": "/gated.dmg"})");
  do_update(launcher.ctx, kQuick);
  ASSERT_TRUE(gated_download_halfway());
  for (int click = 0; click < 3; ++click) do_update(launcher.ctx, kQuick);
  service.open_gate();
  ASSERT_EQ(tray->wait_for_notifications(1, 20s).size(), 1u);

  // Behind everything asked before: a check that finds nothing and tells nobody.
  service.answer_downloads("{}", 404);
  check_update_at_start(launcher.ctx, kQuick);

  EXPECT_EQ(service.downloads_queries, 2);
  EXPECT_EQ(service.image_requests, 1);
  EXPECT_EQ(tray->notifications(), Notices{kDownloadedNotice});
}

TEST_F(UpdateRuns, TheStartUpCheckTellsOnlyOfAnImageItMadePending) {
  const struct {
    std::string answer;
    int status;
    Notices shown;
  } cases[] = {
      {R"({"version": "3", "mac": "/images/k.dmg"})", 200, {kDownloadedNotice}},
      {R"({"version": "2.0.2", "mac": "/images/k.dmg"})", 200, {}},
      {R"({"version": "3", "mac": "/forbidden.dmg"})", 200, {}},
      {"not json", 200, {}},
      {"{}", 503, {}},
  };
  for (const auto& c : cases) {
    TestLauncher fresh(testing::TestLauncherOptions{macos_profile(), service.server.url(), service.server.ca_file()});
    const auto seen = std::make_shared<FakeStatusItem>();
    fresh.state.tray.store(seen);
    service.answer_downloads(c.answer, c.status);

    check_update_at_start(fresh.ctx, kQuick);

    EXPECT_EQ(seen->notifications(), c.shown) << c.answer;
  }
}

// The answer to a click is the check's outcome, and is given once, whether or not that check made an
// image pending.
TEST_F(UpdateRuns, AClickDuringTheStartUpCheckIsAnsweredOnceByIt) {
  const struct {
    std::string answer;
    int status;
    FakeStatusItem::Notification shown;
  } cases[] = {
      {R"({"version": "3", "mac": "/images/k.dmg"})", 200, kDownloadedNotice},
      {"{}", 404, kLatestNotice},
  };
  service.hold_downloads();
  for (const auto& c : cases) {
    TestLauncher fresh(testing::TestLauncherOptions{macos_profile(), service.server.url(), service.server.ca_file()});
    const auto seen = std::make_shared<FakeStatusItem>();
    fresh.state.tray.store(seen);
    service.answer_downloads(c.answer, c.status);
    const int queries_before = service.downloads_queries;

    std::thread start_up([&] { check_update_at_start(fresh.ctx, kQuick); });
    ASSERT_TRUE(within_20s([&] { return service.downloads_queries > queries_before; }));
    do_update(fresh.ctx, kQuick);
    service.open_gate();
    start_up.join();
    service.close_gate();

    EXPECT_EQ(seen->notifications(), Notices{c.shown}) << c.answer;
    EXPECT_EQ(service.downloads_queries, queries_before + 1) << c.answer;
  }
}

TEST_F(UpdateRuns, TheStartUpCheckFirstRemovesWhatEarlierRunsLeft) {
  const testing::TempDir elsewhere;
  const auto outside = elsewhere.path() / "KetRona_1.0.dmg";
  std::ofstream(outside) << "not the launcher's";
  const auto base = launcher.settings.data_directory;
  for (const std::string name :
       {"KetRona_1.9.dmg", "KetRona_2.0.2.dmg", "KetRona_2.0.10.dmg", "KetRona_3.dmg.part", "KetRona_2.5.deb.part",
        "KetRona_9.dmg", "KetRona_1.0.deb", "notes.txt", "ketrona_1.0.dmg"}) {
    std::ofstream(base / name) << "image";
  }
  std::filesystem::create_symlink(outside, base / "KetRona_2.0.dmg");
  std::filesystem::create_directories(base / "KetRona_1.1.dmg");
  std::filesystem::create_directories(base / "_browser_profile");
  std::ofstream(base / "_browser_profile" / "KetRona_1.2.dmg") << "not in the data directory itself";
  service.answer_downloads("{}", 404);

  check_update_at_start(launcher.ctx, kQuick);

  EXPECT_EQ(images(),
            (std::set<std::filesystem::path>{
                base / "KetRona_2.0.10.dmg", base / "KetRona_9.dmg", base / "KetRona_1.0.deb", base / "notes.txt",
                base / "ketrona_1.0.dmg", base / "KetRona_2.0.dmg", base / "KetRona_1.1.dmg", base / "_browser_profile",
                base / "_browser_profile" / "KetRona_1.2.dmg"}));
  EXPECT_EQ(testing::read_file(outside), "not the launcher's");
  EXPECT_TRUE(tray->notifications().empty());
}

}  // namespace
}  // namespace ketrona
