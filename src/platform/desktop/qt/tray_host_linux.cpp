#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop/qt/tray_host.h"

namespace ketrona {
namespace {

using Clock = std::chrono::steady_clock;

// A panel that hosts both protocols (xfce4-panel) announces them at about the same moment, and Qt takes
// StatusNotifierItem wherever it can: an XEmbed tray that came while the launcher waited counts once it
// has been there this long without a StatusNotifierItem host.
constexpr auto kBothProtocolsMoment = std::chrono::seconds(1);

// Any answer of the session bus comes at once; one that does not is as good as no host.
constexpr int kBusTimeoutMs = 2000;

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// What Qt asks before it exports the item: a watcher with a host registered. A watcher that is not
// running is not asked, so the bus does not start one on the launcher's behalf.
bool status_notifier_host_registered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  if (!bus.interface()->isServiceRegistered(kWatcher).value()) return false;
  QDBusMessage get =
      QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().value<QDBusVariant>().variant().toBool();
}

// The screen that $DISPLAY names (":0.1" is screen 1).
int screen_number(const std::string& display) {
  char* host = nullptr;
  int number = 0;
  int screen = 0;
  const bool parsed = xcb_parse_display(display.c_str(), &host, &number, &screen) != 0;
  std::free(host);  // NOLINT(cppcoreguidelines-no-malloc): xcb's, malloc'd
  return parsed ? screen : 0;
}

// The XEmbed tray of the screen: the owner of its _NET_SYSTEM_TRAY_S<screen> selection, asked over
// Qt's own connection to the X server. Only Qt's xcb platform can dock there.
class XEmbedTray {
 public:
  explicit XEmbedTray(const UserEnvironment& env) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return;
    const int screen = screen_number(env.x_display);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    connection_ = x11->connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom != nullptr) selection_ = atom->atom;
    std::free(atom);  // NOLINT(cppcoreguidelines-no-malloc): xcb's replies are malloc'd
  }

  [[nodiscard]] bool owned() const {
    if (selection_ == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);  // NOLINT(cppcoreguidelines-no-malloc)
    return owned;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
};

}  // namespace

struct TrayHostWatch::State {
  explicit State(const UserEnvironment& env) : xembed(env) {}
  XEmbedTray xembed;
  bool first_ask = true;
  std::optional<Clock::time_point> xembed_alone_since;
};

TrayHostWatch::TrayHostWatch(const UserEnvironment& env) : state_(std::make_unique<State>(env)) {}
TrayHostWatch::~TrayHostWatch() = default;

bool TrayHostWatch::ready() {
  const bool first_ask = std::exchange(state_->first_ask, false);
  if (status_notifier_host_registered()) return true;
  if (!state_->xembed.owned()) {
    state_->xembed_alone_since.reset();
    return false;
  }
  // There before the launcher: taken at once, as Qt would.
  if (first_ask) return true;
  if (!state_->xembed_alone_since) state_->xembed_alone_since = Clock::now();
  return Clock::now() - *state_->xembed_alone_since >= kBothProtocolsMoment;
}

TrayHostsPresent tray_hosts_present(const UserEnvironment& env) {
  return {.status_notifier = status_notifier_host_registered(), .xembed = XEmbedTray(env).owned()};
}

}  // namespace ketrona
