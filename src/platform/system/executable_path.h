#pragma once

#include <filesystem>

namespace ketrona {

// The absolute path of the running executable as it was started, symbolic links kept: what the login
// item starts, so that it follows a link or a bundle path the user chose rather than where the files
// lie today. Throws std::system_error when the system cannot tell.
std::filesystem::path executable_path();

// The absolute path of the running executable with every symbolic link resolved: where its files
// really are, and with them the resources beside it. Throws std::system_error when the system cannot
// tell.
std::filesystem::path resolved_executable_path();

}  // namespace ketrona
