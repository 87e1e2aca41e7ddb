#include "desktop/process_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

namespace ketrona::testing {
namespace {

struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
};

// A file of /proc/PID, or "" once the process is gone (reading then fails with ESRCH).
std::string proc_file(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return n < 0 ? "" : text;
}

// /proc/PID/stat: "PID (COMM) STATE PPID PGRP ...", where COMM may itself hold spaces and parentheses.
std::optional<ProcessStat> stat_of(pid_t pid) {
  const std::string text = proc_file(pid, "stat");
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  ProcessStat stat;
  if (!(fields >> stat.state >> stat.parent >> stat.group)) return std::nullopt;
  return stat;
}

bool is_live(const std::optional<ProcessStat>& stat) { return stat && stat->state != 'Z' && stat->state != 'X'; }

std::vector<pid_t> live_processes_where(const std::function<bool(const ProcessStat&)>& wanted) {
  std::vector<pid_t> found;
  // Never throws: processes come and go while /proc is read, and destructors ask this too.
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    const auto [last, parse_error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse_error != std::errc() || last != name.data() + name.size()) continue;
    const auto stat = stat_of(pid);
    if (is_live(stat) && wanted(*stat)) found.push_back(pid);
  }
  return found;
}

}  // namespace

bool running(pid_t pid) { return is_live(stat_of(pid)); }

std::vector<pid_t> children_of(pid_t parent) {
  return live_processes_where([&](const ProcessStat& s) { return s.parent == parent; });
}

std::vector<pid_t> descendants_of(pid_t ancestor) {
  std::vector<pid_t> found = children_of(ancestor);
  for (std::size_t next = 0; next < found.size(); ++next) {
    const auto more = children_of(found[next]);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

std::vector<pid_t> group_members(pid_t group) {
  return live_processes_where([&](const ProcessStat& s) { return s.group == group; });
}

std::vector<std::string> arguments_of(pid_t pid) {
  std::istringstream in(proc_file(pid, "cmdline"));
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

}  // namespace ketrona::testing
