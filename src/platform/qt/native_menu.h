#pragma once

#include <vector>

class QAction;
class QMenu;

namespace ketrona {

// Draws entry, an action of menu, as the menu's default entry: in the bold menu font.
void mark_default_entry(QMenu& menu, QAction& entry);

// The pixel sides the tray icon is prepared at, so the bar finds one that fits without rescaling.
std::vector<int> status_icon_sides();

}  // namespace ketrona
