#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ketrona::doctor {

// "512 B", "3.4 MiB", "12.3 GiB".
std::string byte_size(std::uintmax_t bytes);

// A text from outside (a certificate's names, a server's own name, a variable of the session) as the
// doctor shows it: cut to 220 characters and with control and format characters escaped, as
// ketrona-log prints log entries, so it can neither drive a terminal nor forge a line of its own.
std::string outside_text(std::string_view text);

// The name of the user `uid`, or "uid N" when it has none.
std::string user_name(uid_t uid);

// Where a program runs from: a path as it stands, a bare name looked up on $PATH as the launcher's
// children are. Nothing when there is no executable file there.
std::optional<std::filesystem::path> find_program(const std::string& program);

}  // namespace ketrona::doctor
