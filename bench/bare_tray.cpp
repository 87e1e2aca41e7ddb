// The baseline of the idle benchmark: the least a Qt tray program can be. One icon, a menu of the
// launcher's size, nothing else, until it is ended.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QPixmap image(128, 128);
  image.fill(QColor(0, 200, 230));
  QMenu menu;
  for (const char* text : {"Server: Offline", "Open Ketrona", "Check server status", "Check for updates",
                           "Start at login", "View logs", "Quit"}) {
    menu.addAction(text);
  }
  QSystemTrayIcon icon{QIcon(image)};
  icon.setToolTip("bare tray");
  icon.setContextMenu(&menu);
  icon.show();
  return QApplication::exec();
}
