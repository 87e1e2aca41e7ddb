#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketrona {

// The launch agent's Apple XML property list: Label, ProcessType "Interactive", ProgramArguments and
// RunAtLoad true, keys in order, one element per line, nesting indented by tabs.
// Throws std::invalid_argument for a text that XML cannot hold (control characters, bytes that are not
// UTF-8, U+FFFE and U+FFFF).
std::string launch_agent_plist(std::string_view label, const std::vector<std::string>& program_arguments);

// The launch agent's ProgramArguments: "/usr/bin/open" "-g" BUNDLE for an application bundle, else
// the executable followed by the relaunch path.
std::vector<std::string> agent_program_arguments(const std::filesystem::path& executable,
                                                 const std::filesystem::path& relaunch);

// One argument of a desktop entry's Exec key: quoted where the Desktop Entry rules ask for it,
// "%" doubled, then escaped as a string value. Throws std::invalid_argument for control characters
// that a desktop entry cannot hold, and for text that is not UTF-8.
std::string desktop_exec_argument(std::string_view argument);

// An XDG autostart entry that starts `program` with no arguments.
std::string autostart_entry(std::string_view program);

// The strings of the ProgramArguments array of a launch agent's XML property list, as launch_agent_plist
// writes it. Nothing for a text that holds no such array, or one this reader cannot follow.
std::optional<std::vector<std::string>> read_agent_program_arguments(std::string_view plist);

// An Exec value read back the way the Desktop Entry rules describe: string escapes first, then the
// quoting, then "%%". Nothing when the value breaks the rules (a field code included).
std::optional<std::vector<std::string>> read_desktop_exec(std::string_view value);

// The arguments of the Exec key of a desktop entry's [Desktop Entry] group; nothing when it has none.
std::optional<std::vector<std::string>> read_autostart_command(std::string_view entry);

}  // namespace ketrona
