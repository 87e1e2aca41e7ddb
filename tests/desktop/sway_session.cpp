#include "desktop/sway_session.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/process_runner.h"

namespace ketrona::testing {
namespace {

// The first file in `dir` whose name starts with `prefix` and does not end with `unwanted`.
std::string file_named(const std::filesystem::path& dir, const std::string& prefix, const std::string& unwanted) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(unwanted)) return name;
  }
  return "";
}

void collect_titles(const nlohmann::json& node, std::vector<std::string>& titles) {
  if (node.contains("pid") && node.value("name", nlohmann::json()).is_string()) titles.push_back(node["name"]);
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (node.contains(children)) {
      for (const auto& child : node[children]) collect_titles(child, titles);
    }
  }
}

}  // namespace

SwaySession::SwaySession(const DesktopUser& user, std::map<std::string, std::string> env,
                         const std::filesystem::path& dir, int width, int height)
    : user_(user), env_(std::move(env)) {
  std::filesystem::create_directories(dir);
  {
    std::ofstream config(dir / "config");
    config << "output HEADLESS-1 resolution " << width << 'x' << height << " background #3b4252 solid_color\n"
           << "default_border pixel 1\n";
  }
  user.hand_over(dir);
  std::map<std::string, std::string> sway_env = env_;
  sway_env.insert({{"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"}});
  sway_.emplace(user.command(sway_env, {"sway", "--config", (dir / "config").string()}), EnvChanges{},
                dir / "sway.out");
  const std::filesystem::path runtime = env_.at("XDG_RUNTIME_DIR");
  const bool up = eventually(
      [&] {
        display_ = file_named(runtime, "wayland-", ".lock");
        ipc_socket_ = file_named(runtime, "sway-ipc.", ".lock");
        return !display_.empty() && !ipc_socket_.empty();
      },
      30s);
  if (!up) throw std::runtime_error("sway did not start (see " + (dir / "sway.out").string() + ")");
  env_["WAYLAND_DISPLAY"] = display_;
  env_["SWAYSOCK"] = (runtime / ipc_socket_).string();
  // The output is there once sway answers on its socket.
  if (!eventually([&] { return run_client({"swaymsg", "-t", "get_outputs"}).exit_code == 0; }, 30s)) {
    throw std::runtime_error("sway does not answer");
  }
}

ProcessResult SwaySession::run_client(const std::vector<std::string>& command) const {
  return run_program(user_.command(env_, command), {}, 30s);
}

std::string SwaySession::screenshot_png() const {
  const ProcessResult shot = run_client({"grim", "-"});
  if (shot.exit_code != 0) throw std::runtime_error("grim failed: " + shot.err);
  return shot.out;
}

std::vector<std::string> SwaySession::window_titles() const {
  const ProcessResult tree = run_client({"swaymsg", "--raw", "--type", "get_tree"});
  std::vector<std::string> titles;
  if (tree.exit_code == 0) collect_titles(nlohmann::json::parse(tree.out, nullptr, false), titles);
  return titles;
}

}  // namespace ketrona::testing
