#include "core/settings.h"

#include <cerrno>
#include <system_error>

#include "build_config.h"
#include "platform/system/files.h"
#include "tray_icon_b64.h"

namespace ketrona {

namespace {

// The log and the images tell what the service sent to this user: the directory is the user's alone.
// Its parents are shared places (~/.local/share) and keep the usual permissions.
constexpr unsigned kDataDirectoryMode = 0700;

// Empty when `dir` is a directory now; else why not.
std::string make_data_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return ec.message();
  if (!make_directory(dir, kDataDirectoryMode) && errno != EEXIST) return std::generic_category().message(errno);
  if (!std::filesystem::is_directory(dir, ec)) return ec ? ec.message() : "not a directory";
  return {};
}

}  // namespace

std::filesystem::path choose_data_directory(const std::vector<std::filesystem::path>& candidates) {
  std::string reasons;
  for (const auto& dir : candidates) {
    const std::string why_not = make_data_directory(dir);
    if (why_not.empty()) {
      // One made by an earlier version was left open to every local user.
      restrict_to_owner(dir);
      return dir;
    }
    reasons += "\n  " + dir.string() + ": " + why_not;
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

std::filesystem::path data_directory_in_use(const std::vector<std::filesystem::path>& candidates) {
  std::error_code ec;
  for (const auto& dir : candidates) {
    if (std::filesystem::exists(dir / kLogFileName, ec)) return dir;
  }
  for (const auto& dir : candidates) {
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return candidates.front();
}

Settings make_settings(const OsProfile& profile, const UserEnvironment& env) {
  return make_settings(profile, env, choose_data_directory(profile.data_dirs(env)));
}

Settings make_settings(const OsProfile& profile, const UserEnvironment& env,
                       const std::filesystem::path& data_directory) {
  Settings s;
  s.server_url = std::string(build::kServerUrl);
  s.app_version = std::string(build::kAppVersion);
  s.platform_tag = profile.platform_tag;
  s.tray_icon_b64 = std::string(build::kTrayIconB64);
  s.singleton_port = build::kSingletonPort;
  s.log_key = parse_log_key(build::kLogKeyHex);
  s.hmac_key = std::string(build::kHmacKey);
  s.extra_ca_file = std::string(build::kExtraCaFile);
  s.update_public_key = std::string(build::kUpdatePublicKey);
  s.data_directory = data_directory;
  s.log_file = s.data_directory / kLogFileName;
  s.browser_bins = profile.browser_bins;
  s.agent_label = kAgentLabel;
  s.login_item_file = profile.login_item_path(env);
  return s;
}

}  // namespace ketrona
