#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <optional>

#include "platform/desktop/qt/notification_server.h"

namespace ketrona {
namespace {

// The bus answers at once, a server within moments even on a loaded machine; one that takes longer
// is as good as none.
constexpr int kBusTimeoutMs = 5000;

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kBusName = QStringLiteral("org.freedesktop.DBus");

std::optional<QList<QVariant>> ask(QDBusConnection& bus, const QString& service, const QString& path,
                                   const QString& interface, const QString& method,
                                   const QList<QVariant>& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  // Asked about the name only: the bus must not start a server because the doctor asked.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  return reply.arguments();
}

bool name_has_owner(QDBusConnection& bus) {
  const auto reply = ask(bus, kBusName, QStringLiteral("/org/freedesktop/DBus"), kBusName,
                         QStringLiteral("NameHasOwner"), {kNotifications});
  return reply && !reply->isEmpty() && reply->front().toBool();
}

bool activatable(QDBusConnection& bus) {
  const auto reply =
      ask(bus, kBusName, QStringLiteral("/org/freedesktop/DBus"), kBusName, QStringLiteral("ListActivatableNames"));
  return reply && !reply->isEmpty() && reply->front().toStringList().contains(kNotifications);
}

}  // namespace

NotificationServer find_notification_server() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  NotificationServer server;
  if (!bus.isConnected()) {
    server.presence = NotificationServer::Presence::kNoBus;
    return server;
  }
  if (!name_has_owner(bus)) {
    server.presence = activatable(bus) ? NotificationServer::Presence::kOnDemand : NotificationServer::Presence::kNone;
    return server;
  }
  const auto info = ask(bus, kNotifications, QStringLiteral("/org/freedesktop/Notifications"), kNotifications,
                        QStringLiteral("GetServerInformation"));
  if (!info || info->size() < 4) {
    server.presence = NotificationServer::Presence::kSilent;
    return server;
  }
  server.presence = NotificationServer::Presence::kRunning;
  server.name = (*info)[0].toString().toStdString();
  server.vendor = (*info)[1].toString().toStdString();
  server.version = (*info)[2].toString().toStdString();
  server.spec_version = (*info)[3].toString().toStdString();
  return server;
}

}  // namespace ketrona
