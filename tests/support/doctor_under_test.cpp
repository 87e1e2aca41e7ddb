// The doctor, set up the way a test asks: the service address, guard port, CA file, release key and
// device identifier of the launcher it stands beside, stand-ins for the tools, and that launcher's
// path. Never shipped: the doctor's own options are only those it documents. Test options come first;
// the rest goes to the doctor.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "ketrona-doctor/doctor.h"
#include "net/http_client.h"
#include "platform/system/process_exit.h"
#include "tool_redirection.h"

int main(int argc, char** argv) {
  ketrona::prepare_http_library();
  ketrona::doctor::DoctorSetup setup;
  std::optional<std::string> server, ca, update_key;
  std::optional<int> port;
  std::vector<std::string> browsers;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--profile" && has_value) {
      setup.profile = std::string_view(argv[++i]) == "mac" ? ketrona::macos_profile() : ketrona::linux_profile();
    } else if (arg == "--server" && has_value) {
      server = argv[++i];
    } else if (arg == "--port" && has_value) {
      port = std::stoi(argv[++i]);
    } else if (arg == "--ca" && has_value) {
      ca = argv[++i];
    } else if (arg == "--update-key" && has_value) {
      update_key = argv[++i];
    } else if (arg == "--hwid" && has_value) {
      setup.get_device_id = [id = std::string(argv[++i])] { return id; };
    } else if (arg == "--tools" && has_value) {
      ketrona::testing::redirect_tools(setup.profile, argv[++i]);
    } else if (arg == "--browser" && has_value) {
      browsers.emplace_back(argv[++i]);
    } else if (arg == "--launcher" && has_value) {
      setup.launcher = argv[++i];
    } else {
      rest.emplace_back(arg);
    }
  }
  if (!browsers.empty()) setup.profile.browser_bins = browsers;
  setup.adjust_settings = [&](ketrona::Settings& s) {
    if (server) s.server_url = *server;
    if (port) s.singleton_port = static_cast<std::uint16_t>(*port);
    if (ca) s.extra_ca_file = *ca;
    if (update_key) s.update_public_key = *update_key;
  };
  const int status = ketrona::doctor::run_doctor(setup, rest, std::cout, std::cerr, false);
  std::cout.flush();
  std::cerr.flush();
  ketrona::exit_at_once(status);
}
