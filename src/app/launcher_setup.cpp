#include "app/launcher_setup.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/launcher_steps.h"
#include "app/startup_sequence.h"
#include "core/context.h"
#include "core/device_id.h"
#include "core/event_log.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "net/proxy_resolver.h"
#include "platform/system/process.h"
#include "platform/system/stop_signals.h"

namespace ketrona {

void run_launcher(const LauncherSetup& setup) {
  // A peer that goes away must not kill the process; libcurl reports it as an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  prepare_http_library();
  if (const std::string mismatch = tls_library_mismatch(); !mismatch.empty()) {
    std::cerr << "ketrona-launcher: " << mismatch << '\n';
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread exists yet
  }

  Settings settings;
  try {
    settings = make_settings(setup.profile, setup.env);
  } catch (const std::exception& e) {
    std::cerr << "ketrona-launcher: " << e.what() << '\n';
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread exists yet
  }
  if (setup.adjust_settings) setup.adjust_settings(settings);

  LauncherState state;
  watch_stop_signals(state.shutdown);  // before the first thread, which inherits their block
  const std::shared_ptr<ProxyResolver> proxies = system_proxy_resolver();
  EventLog event_log(settings.log_file, settings.log_key);
  PosixSpawner spawner;
  const HttpClient http(HttpOptions{.extra_ca_file = settings.extra_ca_file, .proxies = proxies});
  auto get_device_id = setup.get_device_id ? setup.get_device_id : [] { return read_device_id(); };
  const Context ctx{settings, state, event_log, setup.profile, setup.env, spawner, http, get_device_id, std::cout};
  StartupSteps steps = launcher_steps(ctx);
  // The system's answer for the service is on its way while the rest starts.
  steps.ask_proxy_ahead = [&proxies, &settings] { proxies->ask_ahead(settings.server_url); };
  run_startup_sequence(ctx, steps);
}

}  // namespace ketrona
