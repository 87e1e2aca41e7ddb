#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os_profile.h"
#include "platform/user_environment.h"

namespace ketrona {

using LogKey = std::array<std::uint8_t, 32>;

// Every value the launcher is configured with: built in, then fixed for the life of the process.
struct Settings {
  std::string SERVER_URL;
  std::string APP_VERSION;
  std::string PLATFORM_TAG;
  std::string TRAY_ICON_B64;
  std::uint16_t SINGLETON_PORT = 0;
  LogKey LOG_KEY{};
  std::string HMAC_KEY;  // 48 ASCII hex characters, used as they stand
  std::chrono::seconds POLL_SECONDS{30};
  std::string EXTRA_CA_FILE;  // PEM bundle trusted beside the system's CAs; empty for none

  std::filesystem::path BASE;      // per-user data directory, created at set-up
  std::filesystem::path LOG_FILE;  // BASE / "ketrona_launcher.log"
  std::vector<std::string> BROWSER_BINS;
  std::string AGENT_LABEL;
  std::filesystem::path AGENT_PLIST;  // the login item file of the profile
};

// Neither data directory could be created: the launcher cannot start.
class DataDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the first data directory candidate that can be made (parents included).
// Throws DataDirectoryError when none can.
std::filesystem::path choose_data_directory(const std::vector<std::filesystem::path>& candidates);

// The built-in values (see the generated build_config.h) with paths derived for this user.
// Throws DataDirectoryError.
Settings make_settings(const OsProfile& profile, const UserEnvironment& env);

// 64 hex digits to 32 bytes; throws std::invalid_argument on anything else.
LogKey parse_log_key(std::string_view hex);

}  // namespace ketrona
