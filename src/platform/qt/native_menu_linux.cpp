#include <QtGui/QFont>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include "platform/qt/native_menu.h"

namespace ketrona {

void mark_default_entry(QMenu& menu, QAction& entry) {
  QFont bold = entry.font();
  bold.setBold(true);
  entry.setFont(bold);
  menu.setDefaultAction(&entry);
}

std::vector<int> status_icon_sides() {
  // Tray hosts ask for different sizes (XEmbed trays by their panel height, StatusNotifier hosts pick
  // from what is offered): the common ones, each resampled once.
  return {16, 20, 22, 24, 32, 48, 64};
}

}  // namespace ketrona
