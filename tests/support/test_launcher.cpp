#include "support/test_launcher.h"

#include <fstream>
#include <iterator>
#include <random>

namespace ketrona::testing {

TempDir::TempDir() {
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("ketrona-test-" + std::to_string(seed()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make read-only folders on purpose; give the owner its rights back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Settings test_settings(const OsProfile& profile, const UserEnvironment& env, const std::string& server_url) {
  Settings s = make_settings(profile, env);
  s.server_url = server_url;
  s.singleton_port = 0;
  s.log_key = parse_log_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  s.extra_ca_file.clear();      // tests hand their server's CA to the client directly
  s.update_public_key.clear();  // tests of signed updates set a key of their own
  return s;
}

namespace {

UserEnvironment environment_in(const TempDir& home) {
  UserEnvironment env;
  env.home = home.path();
  env.has_display = true;
  return env;
}

}  // namespace

TestLauncherOptions on(OsProfile profile) {
  TestLauncherOptions options;
  options.profile = std::move(profile);
  return options;
}

TestLauncher::TestLauncher(TestLauncherOptions options)
    : env(environment_in(home)),
      profile(std::move(options.profile)),
      settings(test_settings(profile, env, options.server_url)),
      log(settings.log_file, settings.log_key),
      http(HttpOptions{.extra_ca_file = options.ca_file,
                       .answer_deadline = options.answer_deadline,
                       .plain_http_for_tests = options.plain_http}),
      ctx{settings, state, log, profile, env, spawner, http, [this] { return device_id; }, out} {}

std::vector<std::string> read_log_entries(const std::filesystem::path& file, const LogKey& key) {
  std::vector<std::string> entries;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (auto entry = read_log_record(line, key)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<std::string> TestLauncher::log_entries() const {
  return read_log_entries(settings.log_file, settings.log_key);
}

std::vector<std::string> TestLauncher::log_lines() const {
  std::vector<std::string> lines;
  for (const auto& entry : log_entries()) lines.push_back(entry.size() > 22 ? entry.substr(22) : entry);
  return lines;
}

}  // namespace ketrona::testing
