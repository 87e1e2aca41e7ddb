#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ketrona::testing {

// The account that runs a test's desktop programs: the launcher and, as its child, Chromium.
// Chromium does not run as root with its sandbox on (and the launcher never turns the sandbox off), so
// under root this is the system user "ketrona-e2e", made by the first test that needs it and kept
// afterwards: no home, no login shell, no password. Each test hands it a home of its own inside the
// test's temporary directory. Otherwise it is the user running the tests.
class DesktopUser {
 public:
  static constexpr const char* kName = "ketrona-e2e";

  // Throws std::runtime_error when the user cannot be made.
  static const DesktopUser& get();

  [[nodiscard]] bool is_other_user() const { return other_; }
  [[nodiscard]] uid_t uid() const { return uid_; }

  // The command line that runs `command` as this user with exactly the environment `env`.
  [[nodiscard]] std::vector<std::string> command(const std::map<std::string, std::string>& env,
                                                 const std::vector<std::string>& command) const;
  // Gives `path` and everything under it to this user.
  void hand_over(const std::filesystem::path& path) const;

 private:
  DesktopUser() = default;

  bool other_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace ketrona::testing
