#pragma once

#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ketrona {

// Draws entry, an action of menu, as the menu's default entry: in the bold menu font.
void mark_default_entry(QMenu& menu, QAction& entry);

// Makes a plain click on the item open its menu, as a right click does, where the launcher can place
// a menu of its own (not on Wayland); the item has no action of its own.
void open_menu_on_click(QSystemTrayIcon& tray, QMenu& menu);

// The pixel sides the tray icon is prepared at, so the bar finds one that fits without rescaling.
std::vector<int> status_icon_sides();

}  // namespace ketrona
