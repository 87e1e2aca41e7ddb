#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include "platform/desktop/qt/native_menu.h"

namespace ketrona {

void mark_default_entry(QMenu& menu, QAction& entry) {
  QFont bold = entry.font();
  bold.setBold(true);
  entry.setFont(bold);
  menu.setDefaultAction(&entry);
}

void open_menu_on_click(QSystemTrayIcon& tray, QMenu& menu) {
  // A Wayland client cannot place a window beside another client's bar: the menu would come up as an
  // ordinary window that the compositor tiles. There the host shows the exported menu itself (on a
  // right click), and a plain click on the icon does nothing.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  QObject::connect(&tray, &QSystemTrayIcon::activated, &menu, [&menu](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu.popup(QCursor::pos());
  });
}

std::vector<int> status_icon_sides() {
  // Tray hosts ask for different sizes (XEmbed trays by their panel height, StatusNotifier hosts pick
  // from what is offered): the common ones, each resampled once.
  return {16, 20, 22, 24, 32, 48, 64};
}

}  // namespace ketrona
