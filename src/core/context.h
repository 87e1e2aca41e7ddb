#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/event_log.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "platform/os_profile.h"
#include "platform/process.h"
#include "platform/user_environment.h"
#include "service/http_client.h"

namespace ketrona {

// Everything an operation may touch, injected: production wires the real pieces in main.cpp, tests
// wire a temporary home, a recording spawner and local servers.
struct Context {
  const Settings& settings;
  LauncherState& state;
  EventLog& log;
  const OsProfile& profile;
  const UserEnvironment& env;
  Spawner& spawner;
  const HttpClient& http;
  std::function<std::string()> get_hwid;  // the device identifier, or "" when none can be had
  std::ostream& out;                      // standard output

  void _log(std::string_view level, std::string_view message) const { log._log(level, message); }
};

}  // namespace ketrona
