// Alerts and notifications over real child processes: stand-in tools record the arguments they were
// given, so what crosses the exec boundary is checked byte for byte.
#include <gtest/gtest.h>

#include "core/desktop_messages.h"
#include "support/recording_tools.h"

namespace ketrona {
namespace {

using testing::PathPrefix;
using testing::RealLauncher;
using testing::recorded_args;
using testing::recording_tool;
using Argv = std::vector<std::string>;

TEST(DesktopMessageTools, AlertFindsOsascriptOnThePathAndPassesTheScriptIntact) {
  RealLauncher r(macos_profile());
  const auto tool = recording_tool(r.tools.path(), "osascript");
  const PathPrefix path(r.tools.path());
  alert(r.ctx, "Ketrona \xE2\x80\x94 Server Error", "Line \"one\"\n\n  C:\\path\\");
  EXPECT_EQ(recorded_args(tool),
            (Argv{"-e",
                  "display dialog \"Line 'one'\n\n  C:\\\\path\\\\\" with title \"Ketrona \xE2\x80\x94 Server "
                  "Error\" buttons {\"OK\"} default button \"OK\" with icon note"}));
  EXPECT_EQ(r.t.out.str(), "");
}

TEST(DesktopMessageTools, AlertPrintsTheLineWhenTheToolIsNowhere) {
  OsProfile profile = macos_profile();
  profile.osascript = "ketrona-test-no-such-osascript";
  RealLauncher r(profile);
  alert(r.ctx, kDeviceErrorTitle, kDeviceErrorBody);
  EXPECT_EQ(r.t.out.str(),
            "Ketrona \xE2\x80\x94 Device Error: Unable to identify this device.\n\nPlease contact support.\n");
}

TEST(DesktopMessageTools, NotifySendReceivesATitleThatLooksLikeAnOption) {
  RealLauncher r(linux_profile());
  const auto tool = recording_tool(r.tools.path(), "notify-send");
  r.t.profile.notify_tool = tool;
  notify(r.ctx, "--urgency=critical body", "-t 1");
  EXPECT_EQ(recorded_args(tool), (Argv{"--app-name=Ketrona", "--", "-t 1", "--urgency=critical body"}));
}

}  // namespace
}  // namespace ketrona
