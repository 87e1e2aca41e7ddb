#include "platform/desktop/qt/notification_server_linux.h"

#include <QtDBus/QDBusConnection>
#include <optional>

namespace ketrona {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString& kInterface = kService;

const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// The bus answers at once, a server within moments even on a loaded machine; one that takes longer
// is as good as none.
constexpr std::chrono::milliseconds kQuestionLimit = std::chrono::seconds(5);

// A question to the bus itself about the server's name, which starts no server.
std::optional<QVariantList> ask_bus(const QString& method, const QVariantList& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, method);
  call.setArguments(arguments);
  call.setAutoStartService(false);
  const QDBusMessage reply =
      QDBusConnection::sessionBus().call(call, QDBus::Block, static_cast<int>(kQuestionLimit.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments();
}

}  // namespace

QDBusMessage ask_notification_server(const QString& method, const QVariantList& arguments,
                                     std::chrono::milliseconds timeout) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, static_cast<int>(timeout.count()));
}

bool connect_to_notification_server(const QString& name, QObject* receiver, const char* slot) {
  return QDBusConnection::sessionBus().connect(kService, kPath, kInterface, name, receiver, slot);
}

NotificationServer find_notification_server() {
  using Presence = NotificationServer::Presence;
  NotificationServer server;
  if (!QDBusConnection::sessionBus().isConnected()) {
    server.presence = Presence::kNoBus;
    return server;
  }
  const auto owned = ask_bus(QStringLiteral("NameHasOwner"), {kService});
  if (!owned || !owned->front().toBool()) {
    const auto startable = ask_bus(QStringLiteral("ListActivatableNames"));
    server.presence =
        startable && startable->front().toStringList().contains(kService) ? Presence::kOnDemand : Presence::kNone;
    return server;
  }
  const QDBusMessage info = ask_notification_server(QStringLiteral("GetServerInformation"), {}, kQuestionLimit);
  const QVariantList answer = info.arguments();
  if (info.type() != QDBusMessage::ReplyMessage || answer.size() < 4) {
    server.presence = Presence::kSilent;
    return server;
  }
  server.presence = Presence::kRunning;
  server.name = answer[0].toString().toStdString();
  server.vendor = answer[1].toString().toStdString();
  server.version = answer[2].toString().toStdString();
  server.spec_version = answer[3].toString().toStdString();
  return server;
}

}  // namespace ketrona
