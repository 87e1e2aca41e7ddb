#pragma once

#include <functional>
#include <string>

#include "platform/os/os_profile.h"
#include "platform/system/user_environment.h"

namespace ketrona {

struct Settings;

struct LauncherSetup {
  OsProfile profile = host_profile();
  UserEnvironment env = read_user_environment();
  std::function<void(Settings&)> adjust_settings;  // test builds only
  std::function<std::string()> get_device_id;
};

// Sets up the settings, the state and the platform, then runs the start-up sequence. Never returns.
[[noreturn]] void run_launcher(const LauncherSetup& setup);

}  // namespace ketrona
