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
