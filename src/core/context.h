#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ketrona {

class EventLog;
class HttpClient;
class Spawner;
struct LauncherState;
struct OsProfile;
struct Settings;
struct UserEnvironment;

// Everything an operation may touch, injected: the launcher wires the real pieces (app/launcher_setup),
// tests wire a temporary home, a recording spawner and local servers.
//
// Lifetime: the context and everything it refers to live until the process ends. Background threads
// (the update check, the poller, the server and update checks of the menu) are detached and keep a
// reference to it; the process ends through _exit, so nothing is destroyed under them.
struct Context {
  const Settings& settings;
  LauncherState& state;
  EventLog& event_log;
  const OsProfile& profile;
  const UserEnvironment& env;
  Spawner& spawner;
  const HttpClient& http;
  std::function<std::string()> get_device_id;  // the device id, or "" when none can be had
  std::ostream& out;                           // standard output

  // Appends one record to the event log; never fails.
  void log(std::string_view level, std::string_view message) const;
};

}  // namespace ketrona
