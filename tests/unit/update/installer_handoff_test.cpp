#include "update/installer_handoff.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::TestLauncher;
using testing::TestLauncherOptions;

TEST(RunPendingUpdate, NothingToOpenStartsNothingAndLogsNothing) {
  TestLauncher launcher;
  const auto deleted = launcher.settings.data_directory / "KetRona_3.dmg";
  for (const std::optional<std::string>& pending :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(deleted.string())}) {
    launcher.state.pending_update.store(pending);
    run_pending_update(launcher.ctx);
  }
  EXPECT_TRUE(launcher.spawner.requests().empty());
  EXPECT_TRUE(launcher.log_lines().empty());
}

TEST(RunPendingUpdate, HandsTheImageToTheProfilesOpener) {
  for (const auto& profile : {macos_profile(), linux_profile()}) {
    TestLauncherOptions options;
    options.profile = profile;
    TestLauncher launcher(options);
    const auto image = launcher.settings.data_directory / ("KetRona_3" + profile.update_extension);
    std::ofstream(image) << "image";
    launcher.state.pending_update.store(image.string());

    run_pending_update(launcher.ctx);

    const auto requests = launcher.spawner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, (std::vector<std::string>{profile.open_tool, image.string()}));
    EXPECT_EQ(requests[0].output, ChildOutput::kInherit);
    EXPECT_FALSE(requests[0].search_path);
    EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{"[INFO] Update disk image opened."});
  }
}

// The opener used to count as having opened the image as soon as it started, even when it then failed
// (xdg-open without a handler ends with 3).
TEST(RunPendingUpdate, WaitsBoundedlyForTheOpenersStatus) {
  enum class Opener { kEndsWith0, kEndsWith3, kKilled, kCannotStart, kStillRunning };
  const struct {
    Opener opener;
    std::vector<std::string> log;
  } cases[] = {
      {Opener::kEndsWith0, {"[INFO] Update disk image opened."}},
      {Opener::kEndsWith3,
       {"[WARN] Update open failed.", "[DEBUG] Why update open failed: the opener ended with status 3"}},
      {Opener::kKilled,
       {"[WARN] Update open failed.", "[DEBUG] Why update open failed: the opener ended with status 137"}},
      {Opener::kCannotStart,
       {"[WARN] Update open failed.", "[DEBUG] Why update open failed: cannot start /usr/bin/open"}},
      // Most likely showing the installer: left running, and the exit goes on.
      {Opener::kStillRunning, {"[INFO] Update disk image opened."}},
  };
  for (const auto& c : cases) {
    TestLauncher launcher;
    const auto image = launcher.settings.data_directory / "KetRona_3.dmg";
    std::ofstream(image) << "image";
    launcher.state.pending_update.store(image.string());
    const std::string& opener = launcher.profile.open_tool;
    switch (c.opener) {
      case Opener::kEndsWith0: break;
      case Opener::kEndsWith3: launcher.spawner.exit_with(opener, 3); break;
      case Opener::kKilled: launcher.spawner.exit_with(opener, 128 + 9); break;
      case Opener::kCannotStart: launcher.spawner.fail_to_start(opener); break;
      case Opener::kStillRunning: launcher.spawner.hang(opener); break;
    }

    run_pending_update(launcher.ctx);

    EXPECT_EQ(launcher.log_lines(), c.log) << static_cast<int>(c.opener);
    for (const auto& child : launcher.spawner.children()) {
      EXPECT_EQ(child->last_deadline(), kOpenerWait);
      EXPECT_FALSE(child->terminated() || child->killed());
    }
  }
}

}  // namespace
}  // namespace ketrona
