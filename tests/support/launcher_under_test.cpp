// The real launcher, set up the way a test asks: its own service address, guard port, CA file,
// release key of updates, device identifier, OS profile, stand-ins for every tool, how long its tray
// waits for a host (tests without one need not wait the product's 20 s) and the pause between polls
// (tests of what a poll shows need not wait the product's 30 s). Never shipped:
// the launcher itself takes no options, so its built-in settings cannot be changed when it runs.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher_setup.h"
#include "core/settings.h"
#include "tool_redirection.h"

namespace {

[[noreturn]] void usage() {
  std::cerr << "usage: launcher-under-test [--profile mac|linux] [--server URL] [--port N] [--ca FILE]\n"
               "       [--update-key BASE64] [--hwid ID] [--tools DIR] [--browser PATH]... [--tray-wait MS]\n"
               "       [--poll-interval MS]\n";
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  ketrona::LauncherSetup setup;
  std::string server, ca, tools;
  std::optional<std::string> update_key;
  std::vector<std::string> browsers;
  int port = -1;
  std::optional<int> tray_wait_ms;
  std::optional<int> poll_interval_ms;
  bool fixed_hwid = false;
  std::string device_id;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    if (arg == "--profile") setup.profile = value == "mac" ? ketrona::macos_profile() : ketrona::linux_profile();
    else if (arg == "--server") server = value;
    else if (arg == "--port") port = std::stoi(value);
    else if (arg == "--ca") ca = value;
    else if (arg == "--update-key") update_key = value;
    else if (arg == "--hwid") fixed_hwid = true, device_id = value;
    else if (arg == "--tools") tools = value;
    else if (arg == "--browser") browsers.push_back(value);
    else if (arg == "--tray-wait") tray_wait_ms = std::stoi(value);
    else if (arg == "--poll-interval") poll_interval_ms = std::stoi(value);
    else usage();
  }
  if (!tools.empty()) ketrona::testing::redirect_tools(setup.profile, tools);
  if (!browsers.empty()) setup.profile.browser_bins = browsers;
  if (fixed_hwid) setup.get_device_id = [device_id] { return device_id; };
  setup.adjust_settings = [&](ketrona::Settings& s) {
    if (!server.empty()) s.server_url = server;
    if (port >= 0) s.singleton_port = static_cast<std::uint16_t>(port);
    if (!ca.empty()) s.extra_ca_file = ca;
    if (update_key) s.update_public_key = *update_key;
    if (tray_wait_ms) s.tray_host_wait = std::chrono::milliseconds(*tray_wait_ms);
    if (poll_interval_ms) s.poll_interval = std::chrono::milliseconds(*poll_interval_ms);
#ifdef KETRONA_BENCH_POLL_INTERVAL_MS
    s.poll_interval = std::chrono::milliseconds(KETRONA_BENCH_POLL_INTERVAL_MS);  // the soak benchmark's build
#endif
  };
  ketrona::run_launcher(setup);
}
