#include "fuzz_launcher.h"

namespace ketrona::fuzz {
namespace {

Settings fuzz_settings() {
  Settings s;
  s.server_url = "https://127.0.0.1:9";
  s.app_version = "2.0.2";
  s.platform_tag = "mac";
  s.log_key = parse_log_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  s.data_directory = "/nonexistent/ketrona-fuzz";
  s.log_file = "/dev/null";
  return s;
}

}  // namespace

std::shared_ptr<ChildProcess> NoChildren::start(const SpawnRequest& /*request*/) {
  throw SpawnError("no children while fuzzing");
}

FuzzLauncher::FuzzLauncher()
    : settings(fuzz_settings()),
      log(settings.log_file, settings.log_key),
      profile(macos_profile()),
      http(HttpOptions{}),
      out(&discard),
      ctx{settings, state, log, profile, env, spawner, http, [] { return std::string("ABCDEFGHIJKLMNOP"); }, out} {}

}  // namespace ketrona::fuzz
