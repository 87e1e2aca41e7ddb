#pragma once

#include <filesystem>

namespace ketrona {

// The absolute path of the running executable with symbolic links resolved.
// Throws std::system_error when the system cannot tell.
std::filesystem::path executable_path();

}  // namespace ketrona
