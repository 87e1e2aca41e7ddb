#include "menubar/login_item.h"

#include <gtest/gtest.h>

#include <fstream>

#include "integration/app/small_filesystem.h"
#include "platform/os/login_item_files.h"
#include "platform/system/executable_path.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::read_file;
using testing::TestLauncher;
using testing::TestLauncherOptions;

TEST(StartAtLoginMac, SwitchingOnWritesAndLoadsTheAgentThenSwitchingOffUnloadsAndDeletesIt) {
  TestLauncher t;
  const auto& plist = t.settings.login_item_file;
  ASSERT_FALSE(std::filesystem::exists(plist.parent_path())) << "an account without LaunchAgents";
  EXPECT_FALSE(startup_enabled(t.ctx));

  toggle_startup(t.ctx);
  EXPECT_TRUE(startup_enabled(t.ctx));
  const std::string exe = executable_path().string();
  EXPECT_EQ(read_file(plist), launch_agent_plist("com.ketrona.launcher", {exe, exe}));
  EXPECT_EQ(app_executable(t.ctx), exe);

  toggle_startup(t.ctx);
  EXPECT_FALSE(std::filesystem::exists(plist));

  const auto requests = t.spawner.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].argv, (std::vector<std::string>{"/bin/launchctl", "load", plist.string()}));
  EXPECT_EQ(requests[1].argv, (std::vector<std::string>{"/bin/launchctl", "unload", plist.string()}));
  for (const auto& r : requests) EXPECT_EQ(r.output, ChildOutput::kNullDevice);
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Login item added.", "[INFO] Login item removed."}));
}

TEST(StartAtLoginMac, LaunchctlThatFailsOrCannotStartChangesNothing) {
  TestLauncher t;
  t.spawner.fail_to_start("/bin/launchctl");
  toggle_startup(t.ctx);
  EXPECT_TRUE(startup_enabled(t.ctx));
  t.spawner.exit_with("/bin/launchctl", 113);
  toggle_startup(t.ctx);
  EXPECT_FALSE(startup_enabled(t.ctx));
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Login item added.", "[INFO] Login item removed."}));
}

TEST(StartAtLoginMac, AnAgentDeletedByHandReadsAsOffAndTheNextChoiceSwitchesOn) {
  TestLauncher t;
  toggle_startup(t.ctx);
  std::filesystem::remove(t.settings.login_item_file);
  EXPECT_FALSE(startup_enabled(t.ctx));
  toggle_startup(t.ctx);
  EXPECT_TRUE(startup_enabled(t.ctx));
  EXPECT_EQ(t.spawner.argvs().back()[1], "load");
}

TEST(StartAtLoginMac, FailuresAreLoggedOnceAndSkipTheLoader) {
  // Both fixtures fail for any user, root included.
  const struct {
    const char* name;
    void (*arrange)(const std::filesystem::path& plist);
  } cases[] = {
      {"LaunchAgents is a file",
       [](const std::filesystem::path& plist) {
         std::filesystem::create_directories(plist.parent_path().parent_path());
         std::ofstream(plist.parent_path()) << "not a directory";
       }},
      {"the agent's path is a directory that cannot be removed",
       [](const std::filesystem::path& plist) { std::filesystem::create_directories(plist / "inside"); }},
  };
  for (const auto& c : cases) {
    TestLauncher t;
    c.arrange(t.settings.login_item_file);
    const bool was_on = startup_enabled(t.ctx);
    toggle_startup(t.ctx);
    const auto lines = t.log_lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(lines[0].starts_with("[WARN] startup toggle failed: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("[WARN] startup toggle failed: ").size()) << "with a description";
    EXPECT_EQ(startup_enabled(t.ctx), was_on) << c.name;
    for (const auto& argv : t.spawner.argvs()) EXPECT_NE(argv[1], "load") << c.name;
  }
}

// The reason logged is that of the call that failed, whatever happened before it.
TEST(StartAtLoginMac, AWriteThatFailsLogsItsOwnReason) {
  const struct {
    const char* name;
    bool read_only;
    std::string reason;
  } cases[] = {
      {"a full disk", false, "No space left on device"},
      {"a read-only disk", true, "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLauncher t;
    const auto& plist = t.settings.login_item_file;
    testing::SmallFilesystem disk(plist.parent_path(), 64 * 1024);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    if (c.read_only) {
      disk.make_read_only();
      ASSERT_EQ(disk.why(), "");
    } else {
      disk.fill_with(plist.parent_path() / "filler");
    }

    toggle_startup(t.ctx);
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"[WARN] startup toggle failed: cannot write " + plist.string() +
                                                      ": " + c.reason});
    EXPECT_TRUE(t.spawner.requests().empty()) << "nothing to load";
  }
}

TEST(StartAtLoginLinux, AutostartEntryRoundTripWithoutALoader) {
  TestLauncherOptions options;
  options.profile = linux_profile();
  TestLauncher t(options);
  t.env.appimage = "/home/Jo Smith/Apps/Ketrona \"beta\" $1 100%.AppImage";
  const auto& entry = t.settings.login_item_file;
  EXPECT_EQ(entry, t.home.path() / ".config" / "autostart" / "com.ketrona.launcher.desktop");

  toggle_startup(t.ctx);
  EXPECT_EQ(read_file(entry), autostart_entry(t.env.appimage));
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Ketrona\n"
            "Exec=\"/home/Jo Smith/Apps/Ketrona \\\\\"beta\\\\\" \\\\$1 100%%.AppImage\"\n");
  toggle_startup(t.ctx);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(t.spawner.requests().empty());
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Login item added.", "[INFO] Login item removed."}));
}

}  // namespace
}  // namespace ketrona
