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

TEST(RunPendingUpdate, HandsTheImageToTheProfilesOpenerWithoutWaiting) {
  for (const auto& profile : {macos_profile(), linux_profile()}) {
    TestLauncherOptions options;
    options.profile = profile;
    TestLauncher launcher(options);
    const auto image = launcher.settings.data_directory / ("KetRona_3" + profile.update_extension);
    std::ofstream(image) << "image";
    launcher.state.pending_update.store(image.string());
    launcher.spawner.hang(profile.open_tool);  // an opener that never ends must not hold up the exit

    run_pending_update(launcher.ctx);

    const auto requests = launcher.spawner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, (std::vector<std::string>{profile.open_tool, image.string()}));
    EXPECT_EQ(requests[0].output, ChildOutput::kInherit);
    EXPECT_FALSE(requests[0].search_path);
    EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{"[INFO] Update disk image opened."});
  }
}

TEST(RunPendingUpdate, OpenerThatCannotStartIsLogged) {
  TestLauncher launcher;
  const auto image = launcher.settings.data_directory / "KetRona_3.dmg";
  std::ofstream(image) << "image";
  launcher.state.pending_update.store(image.string());
  launcher.spawner.fail_to_start(launcher.profile.open_tool);

  run_pending_update(launcher.ctx);

  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{"[WARN] Update open failed."});
}

}  // namespace
}  // namespace ketrona
