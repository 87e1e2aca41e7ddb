#include "desktop/status_notifier_probe.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/base64.h"
#include "support/process_runner.h"

namespace ketrona::testing {
namespace {

using namespace std::chrono_literals;

RgbaImage from_network_argb(int width, int height, const std::string& argb) {
  RgbaImage image{width, height, {}};
  if (argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::runtime_error("a pixmap of the wrong size");
  }
  image.pixels.reserve(argb.size());
  for (std::size_t at = 0; at < argb.size(); at += 4) {
    image.pixels.insert(image.pixels.end(),
                        {static_cast<std::uint8_t>(argb[at + 1]), static_cast<std::uint8_t>(argb[at + 2]),
                         static_cast<std::uint8_t>(argb[at + 3]), static_cast<std::uint8_t>(argb[at])});
  }
  return image;
}

ExportedMenuEntry menu_entry(const nlohmann::json& j) {
  return {.id = j.at("id").get<int>(),
          .type = j.value("type", ""),
          .label = j.value("label", ""),
          .enabled = j.value("enabled", true),
          .visible = j.value("visible", true),
          .toggle_type = j.value("toggle-type", ""),
          .toggle_state = j.value("toggle-state", -1)};
}

}  // namespace

StatusNotifierProbe::StatusNotifierProbe(const DesktopUser& user, std::map<std::string, std::string> env,
                                         std::filesystem::path program)
    : user_(user), env_(std::move(env)), program_(std::move(program)) {}

std::string StatusNotifierProbe::run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{program_.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The probe's own calls are bounded to 10 s each; a wait it is told of comes on top.
  const ProcessResult result = run_program(user_.command(env_, command), {}, 90s);
  if (result.exit_code != 0) throw std::runtime_error("tray-probe " + arguments.front() + " failed: " + result.err);
  return result.out;
}

bool StatusNotifierProbe::host_registered() const {
  try {
    return nlohmann::json::parse(run({"watcher"})).at("host_registered").get<bool>();
  } catch (const std::runtime_error&) {
    return false;  // no watcher yet
  }
}

std::vector<std::string> StatusNotifierProbe::items() const {
  return nlohmann::json::parse(run({"watcher"})).at("items").get<std::vector<std::string>>();
}

ExportedTrayItem StatusNotifierProbe::item(const std::string& name) const {
  const auto j = nlohmann::json::parse(run({"item", name}));
  ExportedTrayItem item{.id = j.at("id"),
                        .title = j.at("title"),
                        .tooltip_title = j.at("tooltip_title"),
                        .item_is_menu = j.at("item_is_menu")};
  for (const auto& pixmap : j.at("icon_pixmaps")) {
    const auto bytes = base64_decode(pixmap.at("argb").get<std::string>());
    if (!bytes) throw std::runtime_error("a pixmap that is not Base64");
    item.icon_pixmaps.push_back(from_network_argb(pixmap.at("width"), pixmap.at("height"), *bytes));
  }
  for (const auto& entry : j.at("layout").at("entries")) {
    if (entry.at("depth") == 1) item.menu.push_back(menu_entry(entry));
  }
  return item;
}

bool StatusNotifierProbe::choose(const std::string& name, int id, std::chrono::seconds wait) const {
  const auto j = nlohmann::json::parse(run({"click", name, std::to_string(id), std::to_string(wait.count())}));
  if (!j.at("delivered").get<bool>()) throw std::runtime_error("the click was refused: " + j.value("error", ""));
  return j.at("menu_announced_change").get<bool>();
}

void StatusNotifierProbe::activate(const std::string& name, int x, int y) const {
  run({"activate", name, std::to_string(x), std::to_string(y)});
}

}  // namespace ketrona::testing
