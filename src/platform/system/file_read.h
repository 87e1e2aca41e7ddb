#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace ketrona {

// Reads the regular file at `path` piece by piece (each at most 65536 bytes) into `take`, without
// following a link at its name. Returns false, having read nothing, when no regular file stands there:
// nothing at all, a link, a directory, a FIFO. Throws std::system_error when the file cannot be opened
// or read.
bool read_regular_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& take);

}  // namespace ketrona
