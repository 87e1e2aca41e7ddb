#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusMessage>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/text.h"
#include "platform/desktop/notification_clicks.h"
#include "platform/desktop/qt/app_notifications.h"
#include "platform/desktop/qt/notification_server_linux.h"
#include "platform/desktop/status_notification.h"

namespace ketrona {
namespace {

// The installed desktop entry (com.ketrona.launcher.desktop) and the icon it names, in the icon theme:
// servers file the notifications under the launcher, show its name and icon, and offer its settings.
const QString kDesktopEntry = QStringLiteral("com.ketrona.launcher");
const QString kIconName = kDesktopEntry;

// A click on a notification invokes its default action. Every notification of the launcher has one,
// those without anything to do included: a server otherwise hands such a click to the app of the desktop
// entry (GNOME starts it: a second launcher, which only ends).
const QString kDefaultAction = QStringLiteral("default");
const QString kOpenLabel = QStringLiteral("Open");
const QString kDismissLabel = QStringLiteral("Dismiss");

}  // namespace

// Takes the server's signals on the main thread. (Outside the unnamed namespace: the meta-object
// compiler names the class in full.)
class NotificationSignals final : public QObject {
  Q_OBJECT

 public:
  explicit NotificationSignals(QObject& main_thread) : main_thread_(main_thread) {
    connect_to_notification_server(QStringLiteral("ActionInvoked"), this, SLOT(action_invoked(uint, QString)));
    connect_to_notification_server(QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
  }

  NotificationClicks<std::uint32_t> clicks;

 private Q_SLOTS:
  // Queued, so that a click's work (a panel launch, its dialog) never runs inside the bus's delivery.
  void action_invoked(uint id, const QString& action) {
    if (action != kDefaultAction) return;
    if (auto click = clicks.take(id)) QMetaObject::invokeMethod(&main_thread_, std::move(click), Qt::QueuedConnection);
  }

  void closed(uint id, uint /*reason*/) { clicks.forget(id); }

 private:
  QObject& main_thread_;
};

struct AppNotifications::State {
  State(const std::string& name, QObject& main_thread) : app_name(QString::fromStdString(name)), server(main_thread) {}
  QString app_name;
  NotificationSignals server;
};

AppNotifications::AppNotifications(const std::string& app_name, QObject& main_thread)
    : state_(std::make_unique<State>(app_name, main_thread)) {}

AppNotifications::~AppNotifications() = default;

bool AppNotifications::show(const std::string& title, const std::string& body, std::function<void()> on_click) {
  const QStringList actions{kDefaultAction, on_click ? kOpenLabel : kDismissLabel};
  // No urgency, sound or time-out of the launcher's own: the server applies the user's settings.
  const QDBusMessage reply = ask_notification_server(
      QStringLiteral("Notify"),
      {state_->app_name, 0U, kIconName, QString::fromStdString(title), QString::fromStdString(markup_escaped(body)),
       actions, QVariantMap{{QStringLiteral("desktop-entry"), kDesktopEntry}}, -1},
      kNotificationToolDeadline);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
  bool is_id = false;
  const auto id = reply.arguments().front().toUInt(&is_id);
  if (!is_id) return false;
  state_->server.clicks.add(id, std::move(on_click));
  return true;
}

}  // namespace ketrona

#include "app_notifications_linux.moc"
