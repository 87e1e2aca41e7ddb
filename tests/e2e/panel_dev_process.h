#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tray_x_session.h"

namespace ketrona::testing {

// The local panel service (tools/panel-dev) on a free loopback port with a state directory of its
// own, so that tests can run side by side. Its state directory is readable by everyone: the launcher
// may run as another user and must read the CA file.
class PanelDevProcess {
 public:
  explicit PanelDevProcess(const std::filesystem::path& state_dir);

  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::filesystem::path ca_file() const { return state_dir_ / "ca.pem"; }

  // Runs an admin subcommand against it (notify, maintenance, offer-update); throws when it fails.
  void admin(const std::vector<std::string>& arguments) const;
  // The requests it has seen, in order, each as its event object.
  [[nodiscard]] std::vector<nlohmann::json> events() const;
  // Those of them whose "event" is `name`.
  [[nodiscard]] std::vector<nlohmann::json> events(const std::string& name) const;

 private:
  [[nodiscard]] std::vector<std::string> command(const std::vector<std::string>& arguments) const;

  std::filesystem::path state_dir_;
  int port_ = 0;
  std::optional<TestProcess> process_;
};

}  // namespace ketrona::testing
