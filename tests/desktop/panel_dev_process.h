#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// The local panel service (tools/panel-dev) on a loopback port (by default a free one, so that tests
// can run side by side) with a state directory of its own. Its state directory can be passed through
// by everyone: the launcher may run as another user and must read the CA file.
class PanelDevProcess {
 public:
  // With `reuse_running`, a service that already answers on `port` with the admin token of
  // `state_dir` is used instead of a new one.
  explicit PanelDevProcess(const std::filesystem::path& state_dir, int port = 0, bool reuse_running = false);

  // Whether this object started the service (and ends it), or found it running.
  [[nodiscard]] bool started_here() const { return process_.has_value(); }

  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::filesystem::path ca_file() const { return state_dir_ / "ca.pem"; }

  // Runs an admin subcommand against it (notify, maintenance, offer-update); throws when it fails.
  void admin(const std::vector<std::string>& arguments) const;
  // The requests it has seen, in order, each as its event object.
  [[nodiscard]] std::vector<nlohmann::json> events() const;
  // Those of them whose "event" is `name`.
  [[nodiscard]] std::vector<nlohmann::json> events(const std::string& name) const;
  // `panel-dev report`: what the service saw of a session after the first `since` events. The text,
  // and whether the session was complete.
  [[nodiscard]] std::pair<std::string, bool> report(std::size_t since) const;

 private:
  [[nodiscard]] std::vector<std::string> command(const std::vector<std::string>& arguments) const;

  std::filesystem::path state_dir_;
  int port_ = 0;
  std::optional<TestProcess> process_;
};

}  // namespace ketrona::testing
