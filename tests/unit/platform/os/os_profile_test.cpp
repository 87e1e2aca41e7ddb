#include "platform/os/os_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketrona {
namespace {

TEST(OsProfileStatusNotification, MacScriptEscapesBackslashesThenQuotes) {
  const struct {
    std::string message, title, script;
  } cases[] = {
      {"Hello", "Ketrona", R"(display notification "Hello" with title "Ketrona")"},
      {R"(Say "hi")", "T", R"(display notification "Say \"hi\"" with title "T")"},
      {R"(C:\temp)", R"(a\"b)", R"(display notification "C:\\temp" with title "a\\\"b")"},
      {"ends in \\", "", R"(display notification "ends in \\" with title "")"},
      {"line\none", "it's", "display notification \"line\none\" with title \"it's\""},
      {std::string("nul\0\"", 5), std::string("\0", 1), R"(display notification "nul\"" with title "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(macos_profile().status_notification_command(c.message, c.title),
              (std::vector<std::string>{"osascript", "-e", c.script}));
  }
}

TEST(OsProfileStatusNotification, LinuxPassesTitleAndMessageAfterTheEndOfOptions) {
  EXPECT_EQ(linux_profile().status_notification_command("-v \"x\"", "--help"),
            (std::vector<std::string>{"notify-send", "--app-name=Ketrona", "--", "--help", "-v \"x\""}));
}

// The body is read as markup by the servers and escaped for it; the title is plain text and passed on.
TEST(OsProfileStatusNotification, LinuxEscapesTheBodyForMarkupAndLeavesTheTitle) {
  const std::string title = "<b>A & B</b>";
  const std::string body = "<a href=\"https://x.example/?a=1&b=2\">link</a> 1 < 2 &amp; 3 > 2";
  const std::vector<std::string> expected = {
      "notify-send", "--app-name=Ketrona", "--", title,
      "&lt;a href=\"https://x.example/?a=1&amp;b=2\"&gt;link&lt;/a&gt; 1 &lt; 2 &amp;amp; 3 &gt; 2"};
  EXPECT_EQ(linux_profile().status_notification_command(body, title), expected);
  EXPECT_EQ(linux_profile().notification_command(title, body), expected);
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
    EXPECT_EQ(c.profile.relaunch_path(env, c.executable), c.expected) << c.executable;
  }
}

// What a login item starts, read back from what each profile writes: the doctor compares it with
// the installation it runs beside.
TEST(LoginItemTarget, IsTheRelaunchPathThatEachProfileWrote) {
  const struct {
    OsProfile profile;
    std::filesystem::path executable, relaunch;
  } cases[] = {
      {macos_profile(), "/Applications/Ketrona.app/Contents/MacOS/Ketrona", "/Applications/Ketrona.app"},
      {macos_profile(), "/Users/jo/bin/ketrona launcher", "/Users/jo/bin/ketrona launcher"},
      {linux_profile(), "/usr/bin/ketrona-launcher", "/usr/bin/ketrona-launcher"},
      {linux_profile(), "/usr/bin/ketrona-launcher", "/home/jo/My Apps/Ketrona 100%.AppImage"},
  };
  for (const auto& c : cases) {
    const std::string text = c.profile.login_item_text(kAgentLabel, c.executable, c.relaunch);
    EXPECT_EQ(c.profile.login_item_target(text), c.relaunch) << text;
  }
  EXPECT_FALSE(linux_profile().login_item_target("[Desktop Entry]\nName=Ketrona\n"));
  EXPECT_FALSE(macos_profile().login_item_target(linux_profile().login_item_text(kAgentLabel, "/a", "/a")));
  EXPECT_FALSE(macos_profile().login_item_target("<key>ProgramArguments</key><array></array>"));
}

}  // namespace
}  // namespace ketrona
