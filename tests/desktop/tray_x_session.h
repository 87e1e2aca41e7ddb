#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/png_image.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {

using namespace std::chrono_literals;

// The programs of `programs` that are not installed, joined by spaces.
std::string missing_programs(const std::vector<std::string>& programs);

// A child started for a test and ended by its pid when the test is done. It leads a process group of
// its own, and whatever it started that is still in that group is ended with it: SIGTERM, a bounded
// wait, then SIGKILL. Standard output and error go to `output`.
class TestProcess {
 public:
  // `fd3`, when given, is handed to the child as its descriptor 3.
  TestProcess(const std::vector<std::string>& argv, const EnvChanges& env, const std::filesystem::path& output,
              int fd3 = -1);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  // The exit status (the code, or 128 + signal) once the child has ended within `limit`.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  void end_group();

  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// A virtual X display of its own (Xvfb picks a free number itself), optionally with a tray host.
class XSession {
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

  explicit XSession(bool with_tray_host, int width = kWidth, int height = kHeight);

  [[nodiscard]] const std::string& display() const { return display_; }
  // Starts the tray host, trayer (once), and returns once it has taken the tray.
  void start_tray_host();
  // Ends the X server under its clients, as a crash or the end of the session does. Nothing may be
  // asked of the display afterwards.
  void end_server() { server_.reset(); }
  // Stops the X server where it is, as one that has hung, and lets it go on again.
  void freeze_server() const;
  void thaw_server() const;
  [[nodiscard]] const std::filesystem::path& scratch() const { return scratch_.path(); }

  // Runs an X tool (given by name) against this display; it must finish within `limit`.
  ProcessResult run(std::vector<std::string> argv, std::chrono::milliseconds limit = 10s) const;
  // The visible windows whose WM_NAME ("--name") or WM_CLASS ("--class") matches the regular expression.
  std::vector<std::string> visible_windows(const std::string& by, const std::string& pattern) const;
  // The first such window, waiting up to `limit` for one.
  std::optional<std::string> wait_for_window(const std::string& by, const std::string& pattern,
                                             std::chrono::milliseconds limit) const;
  WindowGeometry geometry(const std::string& window) const;
  // The whole screen as an image.
  RgbaImage screenshot() const;

 private:
  TempDir scratch_;
  std::string display_;
  std::optional<TestProcess> server_;
  std::optional<TestProcess> tray_host_;
};

}  // namespace ketrona::testing
