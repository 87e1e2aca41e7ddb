#pragma once

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/event_log.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/os/os_profile.h"
#include "platform/system/user_environment.h"
#include "support/recording_spawner.h"

namespace ketrona::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole of `file` as it stands; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

struct TestLauncherOptions {
  OsProfile profile = macos_profile();
  std::string server_url = "https://127.0.0.1:9";  // nothing listens on the discard port
  std::string ca_file = {};                        // extra CA for a local HTTPS server
  std::chrono::milliseconds answer_deadline = HttpOptions{}.answer_deadline;
  bool plain_http = false;  // to reach a raw TCP server that commits a fault TLS would hide
};

// The options of a launcher on `profile`, all else as it comes.
TestLauncherOptions on(OsProfile profile);

// The whole launcher context over a temporary home, a recording spawner and a log key of its own.
class TestLauncher {
 public:
  explicit TestLauncher(TestLauncherOptions options = {});

  TempDir home;
  UserEnvironment env;
  OsProfile profile;
  Settings settings;
  LauncherState state;
  EventLog log;
  RecordingSpawner spawner;
  HttpClient http;
  std::ostringstream out;
  std::string device_id = "ABCDEFGHIJKLMNOP";
  Context ctx;

  // The entry texts of the log file, in order.
  [[nodiscard]] std::vector<std::string> log_entries() const;
  // The same without their timestamps: "[LEVEL] message".
  [[nodiscard]] std::vector<std::string> log_lines() const;
};

// Settings as the launcher makes them, for a given profile and home, with test keys.
Settings test_settings(const OsProfile& profile, const UserEnvironment& env, const std::string& server_url);

// Entry texts of a log file read with the given key; lines that are no valid record are skipped.
std::vector<std::string> read_log_entries(const std::filesystem::path& file, const LogKey& key);

}  // namespace ketrona::testing
