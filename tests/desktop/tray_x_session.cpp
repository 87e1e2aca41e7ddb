#include "desktop/tray_x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop/process_tree.h"
#include "platform/system/sockets.h"

namespace ketrona::testing {
namespace {

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Reads the display number Xvfb writes once it accepts clients.
std::string read_display_number(int fd, std::chrono::milliseconds limit) {
  std::string number;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
  return number.substr(0, number.find('\n'));
}

}  // namespace

std::string missing_programs(const std::vector<std::string>& programs) {
  std::string missing;
  for (const auto& program : programs) {
    if (installed(program).empty()) missing += (missing.empty() ? "" : " ") + program;
  }
  return missing;
}

TestProcess::TestProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                         const std::filesystem::path& output, int fd3) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment_with(env);
  auto arg_ptrs = exec_pointers(args);
  auto env_ptrs = exec_pointers(envs);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (fd3 >= 0) ::posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  const int err = ::posix_spawnp(&pid_, arg_ptrs[0], &actions, &attributes, arg_ptrs.data(), env_ptrs.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (err != 0) throw std::runtime_error("cannot start " + argv.front());
}

TestProcess::~TestProcess() { end_group(); }

void TestProcess::end_group() {
  // The group's id stays taken while any member runs; once none does, it is not signalled again.
  const auto group_ended = [&] { return group_members(pid_).empty(); };
  if (!status_ || !group_ended()) ::kill(-pid_, SIGTERM);
  const bool ended = wait_for(3s).has_value() && eventually(group_ended, 3s);
  if (!ended && !group_ended()) ::kill(-pid_, SIGKILL);
  if (!status_) {
    int wait_status = 0;
    ::waitpid(pid_, &wait_status, 0);
    status_ = status_of(wait_status);
  }
}

std::optional<int> TestProcess::wait_for(std::chrono::milliseconds limit) {
  eventually(
      [&] {
        if (status_) return true;
        int wait_status = 0;
        if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) status_ = status_of(wait_status);
        return status_.has_value();
      },
      limit);
  return status_;
}

XSession::XSession(bool with_tray_host, int width, int height) {
  int ends[2];
  if (!pipe_closed_on_exec(ends)) throw std::runtime_error("pipe");
  // Kept off descriptor 3, so that the child's copy loses close-on-exec in any C library.
  const int write_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                           std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                           "tcp", "-noreset"},
                  EnvChanges{}, scratch() / "xvfb.log", write_end);
  ::close(write_end);
  try {
    display_ = ":" + read_display_number(ends[0], 15s);
  } catch (...) {
    ::close(ends[0]);
    throw;
  }
  ::close(ends[0]);
  if (with_tray_host) start_tray_host();
}

void XSession::freeze_server() const { ::kill(server_->pid(), SIGSTOP); }
void XSession::thaw_server() const { ::kill(server_->pid(), SIGCONT); }

void XSession::start_tray_host() {
  if (tray_host_) return;
  tray_host_.emplace(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "24", "--transparent", "false"},
                     EnvChanges{{"DISPLAY", display_}}, scratch() / "trayer.log");
  // trayer takes the tray selection before it shows its panel.
  if (!wait_for_window("--name", "^panel$", 15s)) throw std::runtime_error("the tray host did not come up");
}

ProcessResult XSession::run(std::vector<std::string> argv, std::chrono::milliseconds limit) const {
  argv.front() = installed(argv.front());
  return run_program(argv, {{"DISPLAY", display_}}, limit);
}

std::vector<std::string> XSession::visible_windows(const std::string& by, const std::string& pattern) const {
  std::vector<std::string> windows;
  std::istringstream found(run({"xdotool", "search", "--onlyvisible", by, pattern}).out);
  for (std::string id; std::getline(found, id);) windows.push_back(id);
  return windows;
}

std::optional<std::string> XSession::wait_for_window(const std::string& by, const std::string& pattern,
                                                     std::chrono::milliseconds limit) const {
  std::optional<std::string> window;
  eventually(
      [&] {
        const auto windows = visible_windows(by, pattern);
        if (!windows.empty()) window = windows.front();
        return window.has_value();
      },
      limit);
  return window;
}

WindowGeometry XSession::geometry(const std::string& window) const {
  WindowGeometry g;
  std::istringstream shell(run({"xdotool", "getwindowgeometry", "--shell", window}).out);
  for (std::string line; std::getline(shell, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::stoi(line.substr(eq + 1));
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

RgbaImage XSession::screenshot() const {
  const auto file = scratch() / "screen.png";
  const auto shot = run({"import", "-window", "root", "PNG32:" + file.string()});
  if (shot.exit_code != 0) throw std::runtime_error("import failed: " + shot.err);
  auto image = read_png_file(file);
  if (!image) throw std::runtime_error("the screenshot could not be read");
  return std::move(*image);
}

}  // namespace ketrona::testing
