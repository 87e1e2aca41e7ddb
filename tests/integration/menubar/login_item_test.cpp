#include "menubar/login_item.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "menubar/login_item_files.h"
#include "platform/executable_path.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::TestLauncher;
using testing::TestLauncherOptions;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RelaunchPath, NearestBundleOnMacAppImageOrExecutableOnLinux) {
  UserEnvironment env;
  const struct {
    OsProfile profile;
    std::string appimage, executable, expected;
  } cases[] = {
      {macos_profile(), "", "/Applications/Ketrona.app/Contents/MacOS/ketrona-launcher", "/Applications/Ketrona.app"},
      {macos_profile(), "", "/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/k",
       "/A/Outer.app/Contents/Helpers/Inner.app"},
      {macos_profile(), "", "/usr/local/bin/ketrona-launcher", "/usr/local/bin/ketrona-launcher"},
      {macos_profile(), "", "/Applications/Ketrona.APP/Contents/MacOS/k", "/Applications/Ketrona.APP/Contents/MacOS/k"},
      {macos_profile(), "", "/Users/jo/.app/k", "/Users/jo/.app/k"},
      {macos_profile(), "/ignored.AppImage", "/opt/k", "/opt/k"},
      {linux_profile(), "", "/opt/Ketrona.app/bin/k", "/opt/Ketrona.app/bin/k"},
      {linux_profile(), "/home/jo/Ketrona.AppImage", "/tmp/.mount_x/usr/bin/k", "/home/jo/Ketrona.AppImage"},
  };
  for (const auto& c : cases) {
    env.appimage = c.appimage;
    EXPECT_EQ(relaunch_path(c.profile, env, c.executable), c.expected) << c.executable;
  }
}

TEST(AgentProgramArguments, OpenForABundleElseTheExecutableTwice) {
  EXPECT_EQ(
      agent_program_arguments("/Applications/Ketrona.app/Contents/MacOS/ketrona-launcher", "/Applications/Ketrona.app"),
      (std::vector<std::string>{"/usr/bin/open", "-g", "/Applications/Ketrona.app"}));
  EXPECT_EQ(agent_program_arguments("/opt/k/ketrona-launcher", "/opt/k/ketrona-launcher"),
            (std::vector<std::string>{"/opt/k/ketrona-launcher", "/opt/k/ketrona-launcher"}));
}

TEST(StartAtLoginMac, SwitchingOnWritesAndLoadsTheAgentThenSwitchingOffUnloadsAndDeletesIt) {
  TestLauncher t;
  const auto& plist = t.settings.AGENT_PLIST;
  ASSERT_FALSE(std::filesystem::exists(plist.parent_path())) << "an account without LaunchAgents";
  EXPECT_FALSE(_startup_enabled(t.ctx));

  _toggle_startup(t.ctx);
  EXPECT_TRUE(_startup_enabled(t.ctx));
  const std::string exe = executable_path().string();
  EXPECT_EQ(read_file(plist), launch_agent_plist("com.ketrona.launcher", {exe, exe}));
  EXPECT_EQ(_app_executable(t.ctx), exe);

  _toggle_startup(t.ctx);
  EXPECT_FALSE(std::filesystem::exists(plist));

  const auto requests = t.spawner.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].argv, (std::vector<std::string>{"/bin/launchctl", "load", plist.string()}));
  EXPECT_EQ(requests[1].argv, (std::vector<std::string>{"/bin/launchctl", "unload", plist.string()}));
  for (const auto& r : requests) EXPECT_EQ(r.output, ChildOutput::null_device);
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Login item added.", "[INFO] Login item removed."}));
}

TEST(StartAtLoginMac, LaunchctlThatFailsOrCannotStartChangesNothing) {
  TestLauncher t;
  t.spawner.fail_to_start("/bin/launchctl");
  _toggle_startup(t.ctx);
  EXPECT_TRUE(_startup_enabled(t.ctx));
  t.spawner.exit_with("/bin/launchctl", 113);
  _toggle_startup(t.ctx);
  EXPECT_FALSE(_startup_enabled(t.ctx));
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Login item added.", "[INFO] Login item removed."}));
}

TEST(StartAtLoginMac, AnAgentDeletedByHandReadsAsOffAndTheNextChoiceSwitchesOn) {
  TestLauncher t;
  _toggle_startup(t.ctx);
  std::filesystem::remove(t.settings.AGENT_PLIST);
  EXPECT_FALSE(_startup_enabled(t.ctx));
  _toggle_startup(t.ctx);
  EXPECT_TRUE(_startup_enabled(t.ctx));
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
    c.arrange(t.settings.AGENT_PLIST);
    const bool was_on = _startup_enabled(t.ctx);
    _toggle_startup(t.ctx);
    const auto lines = t.log_lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(lines[0].starts_with("[WARN] startup toggle failed: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("[WARN] startup toggle failed: ").size()) << "with a description";
    EXPECT_EQ(_startup_enabled(t.ctx), was_on) << c.name;
    for (const auto& argv : t.spawner.argvs()) EXPECT_NE(argv[1], "load") << c.name;
  }
}

TEST(StartAtLoginLinux, AutostartEntryRoundTripWithoutALoader) {
  TestLauncherOptions options;
  options.profile = linux_profile();
  TestLauncher t(options);
  t.env.appimage = "/home/Jo Smith/Apps/Ketrona \"beta\" $1 100%.AppImage";
  const auto& entry = t.settings.AGENT_PLIST;
  EXPECT_EQ(entry, t.home.path() / ".config" / "autostart" / "com.ketrona.launcher.desktop");

  _toggle_startup(t.ctx);
  EXPECT_EQ(read_file(entry), autostart_entry(t.env.appimage));
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Ketrona\n"
            "Exec=\"/home/Jo Smith/Apps/Ketrona \\\\\"beta\\\\\" \\\\$1 100%%.AppImage\"\n");
  _toggle_startup(t.ctx);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(t.spawner.requests().empty());
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Login item added.", "[INFO] Login item removed."}));
}

}  // namespace
}  // namespace ketrona
