#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtDBus/QDBusMessage>
#include <chrono>

#include "platform/desktop/qt/notification_server.h"

class QObject;

namespace ketrona {

// The desktop notification server of the session bus: org.freedesktop.Notifications, as the
// freedesktop.org Desktop Notifications Specification names it. Needs the application object.

// Calls the server's `method` with `arguments` and waits up to `timeout` for its answer: the reply, or
// an error message when there is no session bus, no server that is running or can be started, or no
// answer in time. Any thread.
QDBusMessage ask_notification_server(const QString& method, const QVariantList& arguments,
                                     std::chrono::milliseconds timeout);

// Delivers the server's signal `name` (ActionInvoked, NotificationClosed) to the slot of `receiver`,
// whichever process owns the server's name; only that owner's signals come through. False without a
// session bus.
bool connect_to_notification_server(const QString& name, QObject* receiver, const char* slot);

// Who serves notifications on the session bus, found without starting a server: the bus is asked
// whether the name has an owner and whether it could start one, the owner for its name and version;
// each question bounded by 5 s.
NotificationServer find_notification_server();

}  // namespace ketrona
