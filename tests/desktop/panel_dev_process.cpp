#include "desktop/panel_dev_process.h"

#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

std::string panel_dev_program() { return std::string(KETRONA_TEST_BINARY_DIR) + "/tools/panel-dev/panel-dev"; }

}  // namespace

PanelDevProcess::PanelDevProcess(const std::filesystem::path& state_dir, int port, bool reuse_running)
    : state_dir_(state_dir), port_(port) {
  if (reuse_running && run_program(command({"events"}), {}, 15s).exit_code == 0) return;
  std::filesystem::create_directories(state_dir_);
  std::filesystem::permissions(state_dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  const auto output = state_dir_ / "panel-dev.out";
  process_.emplace(std::vector<std::string>{panel_dev_program(), "--listen", "127.0.0.1:" + std::to_string(port),
                                            "--state-dir", state_dir_.string()},
                   EnvChanges{}, output);
  const std::regex listening(R"(listening on https://127\.0\.0\.1:(\d+))");
  std::smatch match;
  std::string text;
  eventually(
      [&] {
        text = read_file(output);
        return std::regex_search(text, match, listening);
      },
      15s);
  if (match.empty()) throw std::runtime_error("panel-dev did not start: " + text);
  port_ = std::stoi(match[1].str());
}

std::vector<std::string> PanelDevProcess::command(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{panel_dev_program()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), {"--listen", "127.0.0.1:" + std::to_string(port_), "--state-dir", state_dir_.string()});
  return argv;
}

void PanelDevProcess::admin(const std::vector<std::string>& arguments) const {
  const ProcessResult result = run_program(command(arguments), {}, 15s);
  if (result.exit_code != 0) throw std::runtime_error("panel-dev " + arguments.front() + " failed: " + result.err);
}

std::vector<nlohmann::json> PanelDevProcess::events() const {
  const ProcessResult result = run_program(command({"events"}), {}, 15s);
  if (result.exit_code != 0) throw std::runtime_error("panel-dev events failed: " + result.err);
  std::vector<nlohmann::json> all;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) all.push_back(nlohmann::json::parse(line));
  return all;
}

std::pair<std::string, bool> PanelDevProcess::report(std::size_t since) const {
  const ProcessResult result = run_program(command({"report", "--since", std::to_string(since)}), {}, 15s);
  if (result.exit_code != 0 && result.exit_code != 1)
    throw std::runtime_error("panel-dev report failed: " + result.err);
  return {result.out, result.exit_code == 0};
}

std::vector<nlohmann::json> PanelDevProcess::events(const std::string& name) const {
  std::vector<nlohmann::json> named;
  for (auto& event : events()) {
    if (event.value("event", "") == name) named.push_back(std::move(event));
  }
  return named;
}

}  // namespace ketrona::testing
