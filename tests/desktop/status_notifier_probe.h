#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "platform/desktop/png_image.h"

namespace ketrona::testing {

// One entry of an exported menu, with the dbusmenu properties a host draws it from.
struct ExportedMenuEntry {
  int id = 0;
  std::string type;   // "separator", or "" for an ordinary entry
  std::string label;  // with '_' marking a mnemonic, as dbusmenu writes it
  bool enabled = true;
  bool visible = true;
  std::string toggle_type;  // "checkmark" for a checkable entry, else ""
  int toggle_state = -1;    // 1 checked, 0 unchecked, -1 not told
};

// A StatusNotifierItem as a host sees it.
struct ExportedTrayItem {
  std::string id;
  std::string title;
  std::string tooltip_title;
  bool item_is_menu = false;
  std::vector<RgbaImage> icon_pixmaps{};  // converted from ARGB32 in network byte order
  std::vector<ExportedMenuEntry> menu{};  // the top level, in order
};

// Asks a desktop's session bus about its tray the way a StatusNotifierItem host does, through the
// tray-probe program run as the desktop user.
class StatusNotifierProbe {
 public:
  StatusNotifierProbe(const DesktopUser& user, std::map<std::string, std::string> env, std::filesystem::path program);

  // Whether a host has registered with the watcher (false while there is no watcher at all).
  [[nodiscard]] bool host_registered() const;
  // The items registered with the watcher, as it names them.
  [[nodiscard]] std::vector<std::string> items() const;
  // Throws std::runtime_error when the item cannot be read.
  [[nodiscard]] ExportedTrayItem item(const std::string& name) const;
  // Chooses the menu entry `id` of the item as a host does when the user clicks it. True when the item
  // then announced a changed menu within `wait`, as hosts need to redraw it.
  bool choose(const std::string& name, int id, std::chrono::seconds wait) const;
  // A plain (left) click on the item's icon at the screen position x, y, as the host reports it.
  void activate(const std::string& name, int x, int y) const;

 private:
  // The probe's output; throws std::runtime_error when it fails.
  std::string run(const std::vector<std::string>& arguments) const;

  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  std::filesystem::path program_;
};

}  // namespace ketrona::testing
