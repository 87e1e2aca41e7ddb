#include "platform/desktop/qt/notification_server_linux.h"

#include <QtDBus/QDBusConnection>

namespace ketrona {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString& kInterface = kService;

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

}  // namespace ketrona
