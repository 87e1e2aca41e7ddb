#include "support/recording_tools.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/process_runner.h"

namespace ketrona::testing {

std::string recording_tool(const std::filesystem::path& dir, const std::string& name, const std::string& then) {
  auto path = (dir / name).string();
  write_script(path,
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args.tmp\"\n"
               "mv \"$0.args.tmp\" \"$0.args\"\n" +
                   then);
  return path;
}

std::vector<std::string> recorded_args(const std::string& tool) {
  const std::filesystem::path file = tool + ".args";
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

namespace {

TestLauncherOptions with_profile(OsProfile profile) {
  TestLauncherOptions options;
  options.profile = std::move(profile);
  return options;
}

}  // namespace

RealLauncher::RealLauncher(OsProfile profile) : t(with_profile(std::move(profile))) {}

PathPrefix::PathPrefix(const std::filesystem::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
  ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
}

PathPrefix::~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }

}  // namespace ketrona::testing
