#pragma once

#include <filesystem>
#include <string>

namespace ketrona::panel_dev {

std::filesystem::path admin_token_file(const std::filesystem::path& state_dir);

// A fresh random token, written readable by its owner only. Throws std::runtime_error.
std::string write_new_admin_token(const std::filesystem::path& state_dir);

// Throws std::runtime_error when there is none.
std::string read_admin_token(const std::filesystem::path& state_dir);

}  // namespace ketrona::panel_dev
