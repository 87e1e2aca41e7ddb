#include "platform/os/login_item_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ketrona {
namespace {

const char* const kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>com.ketrona.launcher</string>\n"
    "\t<key>ProcessType</key>\n"
    "\t<string>Interactive</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n";
const char* const kPlistTail =
    "\t</array>\n"
    "\t<key>RunAtLoad</key>\n"
    "\t<true/>\n"
    "</dict>\n"
    "</plist>\n";

TEST(LaunchAgentPlist, ForAnApplicationBundle) {
  EXPECT_EQ(launch_agent_plist("com.ketrona.launcher", {"/usr/bin/open", "-g", "/Applications/Ketrona.app"}),
            std::string(kPlistHead) +
                "\t\t<string>/usr/bin/open</string>\n"
                "\t\t<string>-g</string>\n"
                "\t\t<string>/Applications/Ketrona.app</string>\n" +
                kPlistTail);
}

TEST(LaunchAgentPlist, ForABareExecutableWithCharactersXmlMustEscape) {
  const std::string exe = "/Users/a&b/<tools>/ketrona-launcher";
  EXPECT_EQ(launch_agent_plist("com.ketrona.launcher", {exe, exe}),
            std::string(kPlistHead) +
                "\t\t<string>/Users/a&amp;b/&lt;tools&gt;/ketrona-launcher</string>\n"
                "\t\t<string>/Users/a&amp;b/&lt;tools&gt;/ketrona-launcher</string>\n" +
                kPlistTail);
}

TEST(LaunchAgentPlist, KeepsQuotesTabsAndLineBreaksButRefusesOtherControlCharacters) {
  const std::string plist = launch_agent_plist("l", {"it's \"q\"\tx\ny\rz"});
  EXPECT_NE(plist.find("<string>it's \"q\"\tx\ny&#13;z</string>"), std::string::npos);
  EXPECT_THROW(launch_agent_plist("l", {std::string("a\x01") + "b"}), std::invalid_argument);
  EXPECT_THROW(launch_agent_plist("l", {std::string("a\0b", 3)}), std::invalid_argument);
}

TEST(LaunchAgentPlist, RefusesTextThatIsNotUtf8OrThatXmlCannotHold) {
  EXPECT_NO_THROW(launch_agent_plist("l", {"/Users/J\xC3\xBCrgen/K\xC3\xA9trona.app", "\xF0\x9F\x98\x80"}));
  for (const std::string text : {"a\xE6", "\xC0\xAF", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    EXPECT_THROW(launch_agent_plist(text, {}), std::invalid_argument) << text;
    EXPECT_THROW(launch_agent_plist("l", {"/bin/x", text}), std::invalid_argument) << text;
  }
}

TEST(LaunchAgentPlist, ProgramArgumentsReadBackAsWritten) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"/usr/bin/open", "-g", "/Applications/Ketrona.app"},
           {"/Users/a&b/<tools>/it's \"q\"\tx\ny\rz", "/Users/J\xC3\xBCrgen/K\xC3\xA9trona.app"},
           {""},
           {}}) {
    EXPECT_EQ(read_agent_program_arguments(launch_agent_plist("com.ketrona.launcher", arguments)), arguments);
  }
  // Written by another hand: entities and references of its own, an empty string, other spacing.
  EXPECT_EQ(read_agent_program_arguments("<dict><key>ProgramArguments</key> <array><string>&quot;a&apos;&#x41;"
                                         "&#66;</string><string/></array></dict>"),
            (std::vector<std::string>{"\"a'AB", ""}));
  for (const std::string_view not_read :
       {"", "<key>Label</key><string>x</string>", "<key>ProgramArguments</key><string>x</string>",
        "<key>ProgramArguments</key><array><string>x</array>",
        "<key>ProgramArguments</key><array><string>a&b;</string></array>",
        "<key>ProgramArguments</key><array><string>&#xE9;</string></array>",
        "<key>ProgramArguments</key><array><integer>1</integer></array>"}) {
    EXPECT_FALSE(read_agent_program_arguments(not_read)) << not_read;
  }
}

TEST(AutostartEntry, CommandReadsBackFromTheMainGroupOnly) {
  EXPECT_EQ(read_autostart_command(autostart_entry("/home/jo/My Apps/Ketrona.AppImage")),
            std::vector<std::string>{"/home/jo/My Apps/Ketrona.AppImage"});
  EXPECT_EQ(read_autostart_command("[Desktop Action x]\nExec=/other\n[Desktop Entry]\nName=K\nExec=/bin/k --x\n"),
            (std::vector<std::string>{"/bin/k", "--x"}));
  EXPECT_FALSE(read_autostart_command("[Desktop Entry]\nName=K\n"));
  EXPECT_FALSE(read_autostart_command("Exec=/outside/any/group\n"));
  EXPECT_FALSE(read_autostart_command("[Desktop Entry]\nExec=/bin/k %f\n"));
}

TEST(DesktopExec, EveryPathReadsBackAsOneArgument) {
  for (const std::string path : {
           "/usr/bin/ketrona-launcher",
           "/home/Jo Smith/Apps/Ketrona.AppImage",
           R"(/opt/it's "quoted"/$HOME/`cmd`/back\slash/ketrona)",
           "/tmp/100% done/a%%b/%f",
           "/tmp/a;b|c&d<e>f~g*h?i#j(k)",
           "/tmp/tab\there/new\nline/cr\rhere",
           "",
       }) {
    const std::string value = desktop_exec_argument(path);
    EXPECT_EQ(read_desktop_exec(value), std::vector<std::string>{path}) << "Exec=" << value;
  }
}

TEST(DesktopExec, PlainPathsStayUnquotedAndControlCharactersAndOtherBytesThanUtf8AreRefused) {
  EXPECT_EQ(desktop_exec_argument("/usr/bin/ketrona-launcher"), "/usr/bin/ketrona-launcher");
  EXPECT_EQ(desktop_exec_argument("/a b/c\\d"), R"("/a b/c\\\\d")");
  EXPECT_THROW(desktop_exec_argument("/a\x1b[31m"), std::invalid_argument);
  EXPECT_EQ(desktop_exec_argument("/home/j\xC3\xBCrgen/app"), "/home/j\xC3\xBCrgen/app");
  EXPECT_THROW(desktop_exec_argument("/home/j\xFCrgen/app"), std::invalid_argument);  // Latin-1
}

TEST(AutostartEntry, StartsTheProgramAsAnApplication) {
  EXPECT_EQ(autostart_entry("/home/jo/My Apps/Ketrona.AppImage"),
            "[Desktop Entry]\nType=Application\nName=Ketrona\nExec=\"/home/jo/My Apps/Ketrona.AppImage\"\n");
}

TEST(AgentProgramArguments, OpenForABundleElseTheExecutableTwice) {
  EXPECT_EQ(
      agent_program_arguments("/Applications/Ketrona.app/Contents/MacOS/ketrona-launcher", "/Applications/Ketrona.app"),
      (std::vector<std::string>{"/usr/bin/open", "-g", "/Applications/Ketrona.app"}));
  EXPECT_EQ(agent_program_arguments("/opt/k/ketrona-launcher", "/opt/k/ketrona-launcher"),
            (std::vector<std::string>{"/opt/k/ketrona-launcher", "/opt/k/ketrona-launcher"}));
}

}  // namespace
}  // namespace ketrona
