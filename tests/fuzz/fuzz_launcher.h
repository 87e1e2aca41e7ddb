#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "core/context.h"
#include "core/event_log.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"
#include "platform/system/user_environment.h"

namespace ketrona::fuzz {

// A spawner that starts nothing: every start fails as a missing tool would.
class NoChildren final : public Spawner {
 public:
  std::shared_ptr<ChildProcess> start(const SpawnRequest& request) override;
};

// Standard output that goes nowhere.
class DiscardBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// A launcher context that touches nothing outside the process: the log goes to the null device, no
// child can be started and no request is ever made.
struct FuzzLauncher {
  FuzzLauncher();

  Settings settings;
  LauncherState state;
  EventLog log;
  OsProfile profile;
  UserEnvironment env;
  NoChildren spawner;
  HttpClient http;
  DiscardBuffer discard;
  std::ostream out;
  Context ctx;
};

}  // namespace ketrona::fuzz
