#include "platform/desktop/qt/native_menu.h"

#import <AppKit/AppKit.h>

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace ketrona {

void mark_default_entry(QMenu& menu, QAction& entry) {
  // Qt's native menus ignore QAction::setFont and draw nothing for QMenu::setDefaultAction, so the
  // native item gets a bold attributed title. Set last: Qt rewrites the title whenever it syncs the item.
  NSMenu* native = menu.toNSMenu();
  const auto index = menu.actions().indexOf(&entry);
  if (native == nil || index < 0 || index >= native.numberOfItems) return;
  NSMenuItem* item = [native itemAtIndex:static_cast<NSInteger>(index)];
  NSFont* bold = [NSFont boldSystemFontOfSize:[NSFont menuFontOfSize:0].pointSize];
  item.attributedTitle = [[NSAttributedString alloc] initWithString:item.title
                                                         attributes:@{NSFontAttributeName : bold}];
}

// The native status item opens its menu on any click by itself.
void open_menu_on_click(QSystemTrayIcon&, QMenu&) {}

std::vector<int> status_icon_sides() {
  // Qt's Cocoa status item draws the largest pixmap no taller than the bar's thickness less 4 points
  // (times the screen scale) and pads it to the full thickness; offer exactly those.
  const int thickness = static_cast<int>(NSStatusBar.systemStatusBar.thickness);
  const int drawn = thickness - 4;
  return {drawn, 2 * drawn, thickness};
}

}  // namespace ketrona
