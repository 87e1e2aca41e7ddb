#include "desktop/status_notifier_hosts.h"

#include <fstream>

namespace ketrona::testing {
namespace {

constexpr const char* kXfcePanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
)";

constexpr const char* kWaybarConfig = R"({
  "layer": "top",
  "position": "top",
  "height": 26,
  "modules-right": ["tray"],
  "tray": {"icon-size": 22, "spacing": 8}
}
)";

constexpr const char* kWaybarStyle = R"(* { font-family: sans-serif; font-size: 13px; }
window#waybar { background: #2e3440; color: #eceff4; }
)";

void write_file(const std::filesystem::path& file, const char* text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

}  // namespace

std::unique_ptr<TestProcess> start_xfce_panel(const DesktopUser& user, const std::map<std::string, std::string>& env,
                                              const std::filesystem::path& dir) {
  const std::filesystem::path config = std::filesystem::path(env.at("HOME")) / ".config";
  write_file(config / "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kXfcePanelChannel);
  user.hand_over(config);
  std::filesystem::create_directories(dir);
  user.hand_over(dir);
  // The virtual display has no window manager, which the panel would otherwise wait for.
  return std::make_unique<TestProcess>(user.command(env, {"xfce4-panel", "--disable-wm-check"}), EnvChanges{},
                                       dir / "xfce4-panel.out");
}

std::unique_ptr<TestProcess> start_waybar(const DesktopUser& user, const std::map<std::string, std::string>& env,
                                          const std::filesystem::path& dir) {
  write_file(dir / "config.json", kWaybarConfig);
  write_file(dir / "style.css", kWaybarStyle);
  user.hand_over(dir);
  return std::make_unique<TestProcess>(user.command(env, {"waybar", "--config", (dir / "config.json").string(),
                                                          "--style", (dir / "style.css").string()}),
                                       EnvChanges{}, dir / "waybar.out");
}

}  // namespace ketrona::testing
