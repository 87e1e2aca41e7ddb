#include "platform/desktop/qt/qt_status_item.h"

#include <QtCore/QMetaObject>
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include "platform/desktop/icon_fit.h"
#include "platform/desktop/qt/app_notifications.h"
#include "platform/desktop/qt/native_menu.h"
#include "platform/desktop/status_notification.h"
#include "platform/system/exit_diversion.h"

namespace ketrona {
namespace {

QPixmap to_pixmap(const RgbaImage& image) {
  const QImage view(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
  return QPixmap::fromImage(view.copy());
}

// One pixmap per side the bar may ask for, each resampled from the source, never a template image.
QIcon bar_icon(const RgbaImage& image) {
  QIcon icon;
  for (const int side : status_icon_sides()) icon.addPixmap(to_pixmap(fit_to_side(image, side)));
  return icon;
}

// A menu text shown as it is: '&' would otherwise mark a keyboard shortcut.
QString menu_text(const std::string& text) { return QString::fromStdString(text).replace(u'&', QStringLiteral("&&")); }

}  // namespace

QtStatusItem::QtStatusItem(StatusItemSetup setup, Spawner& spawner, const OsProfile& profile)
    : description_(std::move(setup.menu)),
      on_display_lost_(setup.on_display_lost),
      spawner_(spawner),
      profile_(profile),
      main_thread_(std::make_unique<QObject>()),
      notifications_(std::make_unique<AppNotifications>(setup.identifier, *main_thread_)),
      menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()) {
  tray_->setIcon(bar_icon(setup.image));
  tray_->setToolTip(QString::fromStdString(setup.title));
  tray_->setContextMenu(menu_.get());
  open_menu_on_click(*tray_, *menu_);
}

QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::run() {
  if (stopped_) return;
  rebuild();
  // Qt's xcb plugin calls exit(1) from whichever call first finds the X server gone, showing and hiding
  // the item included: until the loop is over, what follows it runs in place of the exit handlers.
  divert_exits_to(on_display_lost_);
  tray_->show();
  // From here on a stop reaches the loop through the queue, however early it comes.
  if (!stopped_) QApplication::exec();
  tray_->hide();
  divert_exits_to(nullptr);
}

// QCoreApplication::exit does nothing outside exec(), so the stop is kept as well: run() looks at it
// before it starts the loop. Queued from every thread, so that a menu action finishes first.
void QtStatusItem::stop() {
  stopped_ = true;
  QMetaObject::invokeMethod(
      main_thread_.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtStatusItem::update_menu() {
  QMetaObject::invokeMethod(
      main_thread_.get(), [this] { rebuild(); }, Qt::QueuedConnection);
}

void QtStatusItem::notify(const std::string& message, const std::string& title, std::function<void()> on_click) {
  if (on_click) on_click = [this, action = std::move(on_click)] { choose(action); };
  if (notifications_->show(title, message, std::move(on_click))) return;
  show_status_notification(spawner_, profile_, message, title);
}

void QtStatusItem::rebuild() {
  menu_->clear();
  for (const BuiltMenuLine& line : build_menu(description_)) {
    if (line.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* entry = menu_->addAction(menu_text(line.text));
    entry->setEnabled(line.enabled);
    if (line.checked) {
      entry->setCheckable(true);
      entry->setChecked(*line.checked);
    }
    // Queued, so the action runs once the menu has closed and a rebuild never deletes the QAction
    // whose signal is being delivered.
    QObject::connect(
        entry, &QAction::triggered, main_thread_.get(), [this, action = line.action] { choose(action); },
        Qt::QueuedConnection);
    if (line.is_default) mark_default_entry(*menu_, *entry);
  }
}

void QtStatusItem::choose(const std::function<void()>& action) {
  try {
    if (action) action();
  } catch (const std::exception& e) {
    qWarning("Ketrona: a menu action failed: %s", e.what());
  } catch (...) {
    qWarning("Ketrona: a menu action failed");
  }
  rebuild();
}

}  // namespace ketrona
