#include "core/settings.h"

#include <system_error>

#include "build_config.h"
#include "tray_icon_b64.h"

namespace ketrona {

std::filesystem::path choose_data_directory(const std::vector<std::filesystem::path>& candidates) {
  std::string reasons;
  for (const auto& dir : candidates) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories reports success when a non-directory stands at the path's end on some
    // standard libraries; only a directory will do.
    if (!ec && std::filesystem::is_directory(dir, ec)) return dir;
    reasons += "\n  " + dir.string() + ": " + (ec ? ec.message() : "not a directory");
  }
  throw DataDirectoryError("cannot create a data directory:" + reasons);
}

LogKey parse_log_key(std::string_view hex) {
  LogKey key{};
  if (hex.size() != key.size() * 2) throw std::invalid_argument("log key must be 64 hex digits");
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("log key must be 64 hex digits");
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return key;
}

Settings make_settings(const OsProfile& profile, const UserEnvironment& env) {
  Settings s;
  s.SERVER_URL = std::string(build::SERVER_URL);
  s.APP_VERSION = std::string(build::APP_VERSION);
  s.PLATFORM_TAG = profile.platform_tag;
  s.TRAY_ICON_B64 = std::string(build::TRAY_ICON_B64);
  s.SINGLETON_PORT = build::SINGLETON_PORT;
  s.LOG_KEY = parse_log_key(build::LOG_KEY_HEX);
  s.HMAC_KEY = std::string(build::HMAC_KEY);
  s.EXTRA_CA_FILE = std::string(build::EXTRA_CA_FILE);
  s.BASE = choose_data_directory(profile.data_dirs(env));
  s.LOG_FILE = s.BASE / "ketrona_launcher.log";
  s.BROWSER_BINS = profile.browser_bins;
  s.AGENT_LABEL = AGENT_LABEL;
  s.AGENT_PLIST = profile.login_item_path(env);
  return s;
}

}  // namespace ketrona
