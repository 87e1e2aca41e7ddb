// tray-probe: looks at the tray items of a session bus the way a StatusNotifierItem host does, and
// prints what it found as one JSON object. The end-to-end tests and the demo run it as the desktop
// user on the desktop's bus.
//
//   tray-probe watcher                 the watcher's items and whether a host is registered
//   tray-probe item ITEM               an item's properties and its exported menu (dbusmenu layout)
//   tray-probe click ITEM ID SECONDS   sends "clicked" for menu entry ID, as a host does when the user
//                                      chooses it, and waits up to SECONDS for the item to announce a
//                                      changed menu
//   tray-probe activate ITEM X Y       a plain click on the icon at screen position X, Y
//
// ITEM is an entry of the watcher's list: a bus name, optionally followed by the object path.
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <cstdio>
#include <optional>

namespace {

constexpr int kCallMilliseconds = 10000;
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

struct Failure {
  QString what;
};

QDBusMessage call(const QDBusMessage& message) {
  QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kCallMilliseconds);
  if (reply.type() == QDBusMessage::ErrorMessage) throw Failure{message.member() + ": " + reply.errorMessage()};
  return reply;
}

QVariantMap all_properties(const QString& service, const QString& path, const QString& interface) {
  auto message = QDBusMessage::createMethodCall(service, path, kProperties, QStringLiteral("GetAll"));
  message << interface;
  const QDBusMessage reply = call(message);
  return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

struct ItemAddress {
  QString service;
  QString path;
};

// The watcher lists "name/path", or the bare name of an item at the usual path.
ItemAddress address_of(const QString& entry) {
  const auto slash = entry.indexOf(u'/');
  if (slash < 0) return {entry, QStringLiteral("/StatusNotifierItem")};
  return {entry.left(slash), entry.mid(slash)};
}

// a(iiay): the pixmaps of an icon, ARGB32 in network byte order, given here in Base64.
QJsonArray pixmaps(const QDBusArgument& argument) {
  QJsonArray all;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> bytes;
    argument.endStructure();
    all.append(QJsonObject{{"width", width}, {"height", height}, {"argb", QString::fromLatin1(bytes.toBase64())}});
  }
  argument.endArray();
  return all;
}

// (sa(iiay)ss): icon name, icon pixmaps, title, description.
QString tooltip_title(const QDBusArgument& argument) {
  QString icon;
  QString title;
  QString text;
  argument.beginStructure();
  argument >> icon;
  pixmaps(argument);
  argument >> title >> text;
  argument.endStructure();
  return title;
}

// One entry of a dbusmenu layout, (ia{sv}av), and its children after it, depth first.
void read_layout(const QDBusArgument& argument, int depth, QJsonArray& entries) {
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  if (depth > 0) {
    QJsonObject entry = QJsonObject::fromVariantMap(properties);
    entry.insert("id", id);
    entry.insert("depth", depth);
    entries.append(entry);
  }
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    read_layout(qvariant_cast<QDBusArgument>(child.variant()), depth + 1, entries);
  }
  argument.endArray();
  argument.endStructure();
}

QJsonObject menu_layout(const QString& service, const QString& path) {
  auto message = QDBusMessage::createMethodCall(service, path, kMenuInterface, QStringLiteral("GetLayout"));
  message << 0 << -1 << QStringList{};
  const QDBusMessage reply = call(message);
  QJsonArray entries;
  read_layout(qvariant_cast<QDBusArgument>(reply.arguments().value(1)), 0, entries);
  return {{"revision", static_cast<qint64>(reply.arguments().value(0).toUInt())}, {"entries", entries}};
}

QJsonObject watcher() {
  const QVariantMap watcher = all_properties(kWatcherService, kWatcherPath, kWatcherService);
  return {{"host_registered", watcher.value("IsStatusNotifierHostRegistered").toBool()},
          {"items", QJsonArray::fromStringList(watcher.value("RegisteredStatusNotifierItems").toStringList())}};
}

QJsonObject item(const QString& entry) {
  const ItemAddress at = address_of(entry);
  const QVariantMap p = all_properties(at.service, at.path, kItemInterface);
  const QString menu = qvariant_cast<QDBusObjectPath>(p.value("Menu")).path();
  QJsonObject item{{"id", p.value("Id").toString()},
                   {"title", p.value("Title").toString()},
                   {"status", p.value("Status").toString()},
                   {"category", p.value("Category").toString()},
                   {"item_is_menu", p.value("ItemIsMenu").toBool()},
                   {"icon_name", p.value("IconName").toString()},
                   {"icon_pixmaps", pixmaps(qvariant_cast<QDBusArgument>(p.value("IconPixmap")))},
                   {"tooltip_title", tooltip_title(qvariant_cast<QDBusArgument>(p.value("ToolTip")))},
                   {"menu", menu}};
  item.insert("layout", menu_layout(at.service, menu));
  return item;
}

QJsonObject click(const QString& entry, int id, int seconds) {
  const ItemAddress at = address_of(entry);
  const QVariantMap p = all_properties(at.service, at.path, kItemInterface);
  const QString menu = qvariant_cast<QDBusObjectPath>(p.value("Menu")).path();

  // Listening before the click, so that an announcement right after it is not missed.
  QEventLoop loop;
  const auto listen = [&](const char* signal) {
    QDBusConnection::sessionBus().connect(at.service, menu, kMenuInterface, QString::fromLatin1(signal), &loop,
                                          SLOT(quit()));
  };
  listen("LayoutUpdated");
  listen("ItemsPropertiesUpdated");

  auto message = QDBusMessage::createMethodCall(at.service, menu, kMenuInterface, QStringLiteral("Event"));
  message << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0U;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kCallMilliseconds);
  QJsonObject result{{"delivered", reply.type() != QDBusMessage::ErrorMessage}};
  if (reply.type() == QDBusMessage::ErrorMessage) result.insert("error", reply.errorMessage());

  bool timed_out = false;
  QTimer::singleShot(seconds * 1000, &loop, [&] {
    timed_out = true;
    loop.exit(1);
  });
  loop.exec();
  result.insert("menu_announced_change", !timed_out);
  return result;
}

QJsonObject activate(const QString& entry, int x, int y) {
  const ItemAddress at = address_of(entry);
  auto message = QDBusMessage::createMethodCall(at.service, at.path, kItemInterface, QStringLiteral("Activate"));
  message << x << y;
  call(message);
  return {};
}

int usage() {
  std::fputs("usage: tray-probe watcher | item ITEM | click ITEM ID SECONDS | activate ITEM X Y\n", stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (!QDBusConnection::sessionBus().isConnected()) {
    std::fputs("tray-probe: no session bus\n", stderr);
    return 1;
  }
  try {
    std::optional<QJsonObject> result;
    if (args.size() == 1 && args[0] == "watcher") result = watcher();
    if (args.size() == 2 && args[0] == "item") result = item(args[1]);
    if (args.size() == 4 && args[0] == "click") result = click(args[1], args[2].toInt(), args[3].toInt());
    if (args.size() == 4 && args[0] == "activate") result = activate(args[1], args[2].toInt(), args[3].toInt());
    if (!result) return usage();
    std::fputs(QJsonDocument(*result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "tray-probe: %s\n", qPrintable(failure.what));
    return 1;
  }
}
