#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os_profile.h"
#include "platform/system/user_environment.h"

namespace ketrona {

using LogKey = std::array<std::uint8_t, 32>;

// The log file's name in the data directory.
inline constexpr std::string_view kLogFileName = "ketrona_launcher.log";

// Every value the launcher is configured with: built in, then fixed for the life of the process.
struct Settings {
  std::string server_url;
  std::string app_version;
  std::string platform_tag;
  std::string tray_icon_b64;
  std::uint16_t singleton_port = 0;
  LogKey log_key{};
  std::string hmac_key;  // 48 ASCII hex characters, used as they stand
  std::chrono::milliseconds poll_interval{std::chrono::seconds(30)};
  // How long the tray waits for a host that is not there yet: at login the panel often starts after
  // the launcher, and a cold one takes several seconds. Past it, the launcher goes on without a tray.
  std::chrono::milliseconds tray_host_wait{std::chrono::seconds(20)};
  std::string extra_ca_file;  // PEM bundle trusted beside the system's CAs; empty for none
  // The release key of update images: standard Base64 of a raw Ed25519 public key. With one, only an
  // image it signed is kept; empty: images are taken as they come.
  std::string update_public_key;

  std::filesystem::path data_directory;  // per-user, created at set-up
  std::filesystem::path log_file;        // in the data directory
  std::vector<std::string> browser_bins;
  std::string agent_label;
  std::filesystem::path login_item_file;  // the profile's: its existence means "start at login" is on
};

// Neither data directory could be created: the launcher cannot start.
class DataDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the first data directory candidate that can be made (parents included), the directory
// itself for this user alone; an existing one of the user's that others may enter is closed to them.
// Throws DataDirectoryError when none can.
std::filesystem::path choose_data_directory(const std::vector<std::filesystem::path>& candidates);

// The built-in values (see the generated build_config.h) with paths derived for this user.
// Throws DataDirectoryError.
Settings make_settings(const OsProfile& profile, const UserEnvironment& env);
// The same with the data directory given, made or not.
Settings make_settings(const OsProfile& profile, const UserEnvironment& env,
                       const std::filesystem::path& data_directory);

// The data directory whose log the launcher has been writing, found without making anything: the first
// candidate that holds a log file, else the first that is a directory, else the preferred one.
std::filesystem::path data_directory_in_use(const std::vector<std::filesystem::path>& candidates);

// 64 hex digits to 32 bytes; throws std::invalid_argument on anything else.
LogKey parse_log_key(std::string_view hex);

}  // namespace ketrona
