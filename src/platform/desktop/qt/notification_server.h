#pragma once

#include <string>

namespace ketrona {

// The server of the desktop notification protocol (org.freedesktop.Notifications) on the session bus,
// as a client that is about to notify finds it (notification_server_linux.h asks).
struct NotificationServer {
  enum class Presence {
    kNoBus,     // no session bus to reach
    kNone,      // nobody owns the name, and the bus cannot start anybody for it
    kOnDemand,  // nobody owns it yet; the bus starts a server with the first notification
    kSilent,    // an owner that did not tell who it is in time
    kRunning,   // an owner that told (below)
  } presence = Presence::kNone;
  // GetServerInformation's answer, when running.
  std::string name = {}, vendor = {}, version = {}, spec_version = {};
};

}  // namespace ketrona
