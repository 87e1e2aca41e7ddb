#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtDBus/QDBusMessage>
#include <chrono>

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

}  // namespace ketrona
