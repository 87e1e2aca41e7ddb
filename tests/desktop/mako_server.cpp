#include "desktop/mako_server.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {

MakoServer::MakoServer(const DesktopUser& user, const std::map<std::string, std::string>& env, const SessionBus& bus,
                       const std::filesystem::path& dir)
    : user_(user), env_(env), bus_(bus), dir_(dir) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "config") << "default-timeout=0\nmax-visible=-1\n";
  user.hand_over(dir_);
  mako_.emplace(user.command(env, {"mako", "--config", (dir_ / "config").string()}), EnvChanges{}, dir_ / "mako.out");
  const auto owns_name = [&] { return bus_.has_owner("org.freedesktop.Notifications"); };
  eventually([&] { return owns_name() || mako_->wait_for(0ms).has_value(); }, kDesktopStartLimit);
  if (!owns_name()) throw std::runtime_error("mako did not start\n" + outputs());
}

std::string MakoServer::outputs() const {
  return "session bus:\n" + bus_.output() + "mako:\n" + read_file(dir_ / "mako.out");
}

std::vector<ShownNotification> MakoServer::shown() const {
  const ProcessResult list = run_program(user_.command(env_, {"makoctl", "list"}), {}, 30s);
  if (list.exit_code != 0) throw std::runtime_error("makoctl list failed: " + list.err + "\n" + outputs());
  // {"type": "aa{sv}", "data": [[{"id": {"type": "u", "data": 7}, "summary": {...}, ...}, ...]]}, newest
  // first.
  const auto reply = nlohmann::json::parse(list.out);
  std::vector<nlohmann::json> on_screen = reply.at("data").at(0);
  std::ranges::sort(on_screen, {}, [](const nlohmann::json& n) { return n.at("id").at("data").get<std::uint32_t>(); });
  std::vector<ShownNotification> shown;
  for (const auto& n : on_screen) {
    shown.push_back({n.at("app-name").at("data"), n.at("summary").at("data"), n.at("body").at("data")});
  }
  return shown;
}

}  // namespace ketrona::testing
