#pragma once

#include <memory>

#include "platform/system/user_environment.h"

namespace ketrona {

// Whether the session has a tray host to show the item in, found out without Qt's tray: Qt settles on
// StatusNotifierItem or XEmbed the first time its tray is asked about, and keeps its answer that no
// StatusNotifierItem host is there for good, so it is asked only once a host has come. Needs the
// application object; main thread only.
class TrayHostWatch {
 public:
  explicit TrayHostWatch(const UserEnvironment& env);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  // True once a host is there.
  bool ready();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The tray hosts of a session at one moment: a StatusNotifierItem host registered on the session bus,
// and an XEmbed tray on the X screen.
struct TrayHostsPresent {
  bool status_notifier = false;
  bool xembed = false;
};

#ifdef __linux__
// Asked as the watch asks, the XEmbed tray on the toolkit's own connection (none when the toolkit runs
// on Wayland). Needs the application object; main thread only.
TrayHostsPresent tray_hosts_present(const UserEnvironment& env);
#endif

}  // namespace ketrona
