#pragma once
// The real launcher as a process (launcher-under-test): a temporary home, no display, a local panel
// service and a folder of stand-in desktop tools that may be empty.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "build_config.h"
#include "support/https_server.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {

// How the stand-in panel service answers; 0 keeps a path unserved.
struct PanelAnswers {
  int maintenance = 200;
  int registration = 200;
  int downloads = 404;
  std::string downloads_body = "{}";
  int poll = 200;
};

inline void serve_panel(httplib::Server& routes, const PanelAnswers& answers) {
  const auto answer = [](int status, const std::string& body) {
    return [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  routes.Get("/api/maintenance-status", answer(answers.maintenance, R"({"active": false})"));
  routes.Post("/api/register-token", answer(answers.registration, "{}"));
  routes.Get("/api/downloads", answer(answers.downloads, answers.downloads_body));
  routes.Get("/api/launcher/poll", answer(answers.poll, R"({"notifications": []})"));
}

struct LauncherInvocation {
  std::string profile = "linux";
  std::string server_url;
  std::string ca_file;
  std::filesystem::path home;
  std::filesystem::path tools;  // every desktop tool is looked for here only
  std::string browser;          // the app-mode browser; empty for none
  std::string update_key = {};  // the release key built in; empty for none
  EnvChanges env = {};          // beside (and over) the changes that every run makes
  int guard_port = 0;           // the single-instance guard's; 0 for one that nothing holds
};

inline ProcessResult run_launcher(const LauncherInvocation& how,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(60),
                                  const std::function<void(pid_t)>& started = {}) {
  std::vector<std::string> argv{std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test",
                                "--profile",
                                how.profile,
                                "--server",
                                how.server_url,
                                "--port",
                                std::to_string(how.guard_port != 0 ? how.guard_port : unused_loopback_port()),
                                "--hwid",
                                "ABCDEFGHIJKLMNOP",
                                "--tools",
                                how.tools.string()};
  if (!how.ca_file.empty()) argv.insert(argv.end(), {"--ca", how.ca_file});
  if (!how.browser.empty()) argv.insert(argv.end(), {"--browser", how.browser});
  if (!how.update_key.empty()) argv.insert(argv.end(), {"--update-key", how.update_key});
  EnvChanges env{{"HOME", how.home.string()},     {"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
                 {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"APPIMAGE", std::nullopt}};
  for (const auto& [name, value] : how.env) env[name] = value;
  return run_program(argv, env, deadline, started);
}

// The data directory the launcher picks in `home` for a profile.
inline std::filesystem::path data_directory(const std::filesystem::path& home, const std::string& profile = "linux") {
  return profile == "mac" ? home / "Library" / "Application Support" / "Ketrona"
                          : home / ".local" / "share" / "Ketrona";
}

// "[LEVEL] message" of every record the launcher logged, read with the built-in key.
inline std::vector<std::string> launcher_log_lines(const std::filesystem::path& data_dir) {
  std::vector<std::string> lines;
  for (const auto& entry : read_log_entries(data_dir / "ketrona_launcher.log", parse_log_key(build::kLogKeyHex))) {
    lines.push_back(entry.substr(22));  // without "[YYYY-MM-DD HH:MM:SS] "
  }
  return lines;
}

}  // namespace ketrona::testing
