#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/process.h"
#include "support/test_launcher.h"

namespace ketrona::testing {

// Writes a stand-in tool DIR/NAME that records its arguments, NUL-terminated, beside itself in
// NAME.args, then runs `then`. Returns its path.
std::string recording_tool(const std::filesystem::path& dir, const std::string& name, const std::string& then = "");

// The arguments a stand-in recorded, waiting a bounded time for a child that runs on its own.
std::vector<std::string> recorded_args(const std::string& tool);

// A test launcher whose context starts real processes.
struct RealLauncher {
  explicit RealLauncher(OsProfile profile);
  TestLauncher t;
  TempDir tools;
  PosixSpawner spawner;
  Context ctx{t.settings, t.state, t.log, t.profile, t.env, spawner, t.http, t.ctx.get_device_id, t.out};
};

// Puts a directory first on PATH for the life of the object.
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& dir);
  ~PathPrefix();
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string old_;
};

}  // namespace ketrona::testing
