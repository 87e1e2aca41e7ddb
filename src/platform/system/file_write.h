#pragma once

#include <filesystem>
#include <string_view>

namespace ketrona {

// Creates or truncates `path` (following a link, as opening a file does) and writes `text` to it
// whole. Throws std::system_error with the reason of the very call that failed: opening, writing or
// closing, which is where a full disk may first show.
void write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace ketrona
