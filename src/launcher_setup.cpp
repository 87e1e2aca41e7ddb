#include "launcher_setup.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "core/hwid.h"
#include "core/startup.h"
#include "launcher_steps.h"

namespace ketrona {

void run_launcher(const LauncherSetup& setup) {
  // A peer that goes away must not kill the process; libcurl reports it as an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  prepare_http_library();

  Settings settings;
  try {
    settings = make_settings(setup.profile, setup.env);
  } catch (const std::exception& e) {
    std::cerr << "ketrona-launcher: " << e.what() << '\n';
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread exists yet
  }
  if (setup.adjust_settings) setup.adjust_settings(settings);

  LauncherState state;
  EventLog log(settings.LOG_FILE, settings.LOG_KEY);
  PosixSpawner spawner;
  const HttpClient http(HttpOptions{.extra_ca_file = settings.EXTRA_CA_FILE});
  auto get_hwid = setup.get_hwid ? setup.get_hwid : [] { return _get_hwid(); };
  const Context ctx{settings, state, log, setup.profile, setup.env, spawner, http, get_hwid, std::cout};
  main(ctx, launcher_steps(ctx));
}

}  // namespace ketrona
