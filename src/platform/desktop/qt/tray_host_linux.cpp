#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/desktop/qt/tray_host.h"

namespace ketrona {
namespace {

using Clock = std::chrono::steady_clock;

// A panel that hosts both protocols (xfce4-panel) announces them at about the same moment, and Qt takes
// StatusNotifierItem wherever it can: an XEmbed tray that came while the launcher waited counts once it
// has been there this long without a StatusNotifierItem host.
constexpr auto kBothProtocolsMoment = std::chrono::seconds(1);

// The longest wait for one answer of the session bus or the X server. A look at the hosts asks two or
// three questions, every 200 ms, on the main thread: a watcher or an X server that does not answer
// holds it, and a stop signal, this long at most. Both answer within a millisecond when they work; one
// that comes later counts as no host for that look.
constexpr auto kAnswerWait = std::chrono::milliseconds(30);

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The first value of the answer to `question`, within kAnswerWait; nothing without one.
std::optional<QVariant> answer(const QDBusConnection& bus, const QDBusMessage& question) {
  const QDBusMessage reply = bus.call(question, QDBus::Block, static_cast<int>(kAnswerWait.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front();
}

// What Qt asks before it exports the item: a watcher with a host registered. A watcher that is not
// running is not asked, so the bus does not start one on the launcher's behalf.
bool status_notifier_host_registered() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage has_owner =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  has_owner << kWatcher;
  if (const auto running = answer(bus, has_owner); !running || !running->toBool()) return false;
  QDBusMessage get =
      QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  const auto registered = answer(bus, get);
  return registered && registered->value<QDBusVariant>().variant().toBool();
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

// The reply to the X request `sequence`, sent on `connection`, within kAnswerWait; nullptr without one,
// and the reply that comes later is dropped. Qt's event thread reads the connection, so the reply is
// looked for rather than waited on. The caller frees it (malloc'd).
void* reply_within(xcb_connection_t* connection, unsigned int sequence) {
  xcb_flush(connection);
  const auto deadline = Clock::now() + kAnswerWait;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
      std::free(error);  // NOLINT(cppcoreguidelines-no-malloc): xcb's
      return reply;
    }
    if (Clock::now() >= deadline) {
      xcb_discard_reply(connection, sequence);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The XEmbed tray of the screen: the owner of its _NET_SYSTEM_TRAY_S<screen> selection, asked over
// Qt's own connection to the X server. Only Qt's xcb platform can dock there.
class XEmbedTray {
 public:
  explicit XEmbedTray(const UserEnvironment& env)
      : name_("_NET_SYSTEM_TRAY_S" + std::to_string(screen_number(env.x_display))) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr) connection_ = x11->connection();
  }

  [[nodiscard]] bool owned() {
    if (connection_ == nullptr) return false;
    if (selection_ == XCB_ATOM_NONE) {
      auto* atom = static_cast<xcb_intern_atom_reply_t*>(reply_within(
          connection_,
          xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name_.size()), name_.c_str()).sequence));
      if (atom != nullptr) selection_ = atom->atom;
      std::free(atom);  // NOLINT(cppcoreguidelines-no-malloc)
      if (selection_ == XCB_ATOM_NONE) return false;
    }
    auto* owner = static_cast<xcb_get_selection_owner_reply_t*>(
        reply_within(connection_, xcb_get_selection_owner(connection_, selection_).sequence));
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);  // NOLINT(cppcoreguidelines-no-malloc)
    return owned;
  }

 private:
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;  // until the X server has named it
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
