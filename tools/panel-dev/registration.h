#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ketrona::panel_dev {

// A login token registration that passed every check.
struct Registration {
  std::string token;
  std::string app_version;
  std::string machine_id;
  std::string platform;
};

struct RegistrationCheck {
  int status = 400;    // 200 when accepted; 400 for a malformed body, 403 for a wrong signature
  std::string reason;  // why it was refused; empty when accepted
  std::optional<Registration> accepted;
};

// Checks a registration body: a JSON object whose token, app_version, machine_id, platform and sig are
// all text, a token of the launcher's form, and a signature made with key.
RegistrationCheck check_registration(std::string_view body, std::string_view key);

}  // namespace ketrona::panel_dev
