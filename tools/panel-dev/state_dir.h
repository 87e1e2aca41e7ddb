#pragma once

#include <filesystem>

namespace ketrona::panel_dev {

// The state directory holds the CA key and the admin token, and its ca.pem is what the launcher and
// the test browsers trust. Makes it (owner only, 0700) when it is missing, then checks it as
// checked_state_dir does. Throws std::runtime_error.
void prepare_state_dir(const std::filesystem::path& dir);

// Refuses (std::runtime_error) a state directory that another user owns or that its group or others
// may write to: whoever can replace its files can make every client trust a CA of theirs. Others may
// pass through it (0711), so that a launcher run as another user can read the CA.
void check_state_dir(const std::filesystem::path& dir);

}  // namespace ketrona::panel_dev
