#include "desktop/session_bus.h"

#include <fstream>
#include <stdexcept>

#include "support/process_runner.h"

namespace ketrona::testing {
namespace {

std::string first_line_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

SessionBus::SessionBus(const DesktopUser& user, std::map<std::string, std::string> env,
                       const std::filesystem::path& dir)
    : user_(user), env_(std::move(env)) {
  std::filesystem::create_directories(dir);
  user.hand_over(dir);
  const auto output = dir / "bus.out";
  daemon_.emplace(user.command(env_, {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}),
                  EnvChanges{}, output);
  // A cold machine may take a while to start its first daemon.
  eventually([&] { return !(address_ = first_line_of(output)).empty(); }, 30s);
  if (address_.empty()) throw std::runtime_error("the session bus did not start");
  env_["DBUS_SESSION_BUS_ADDRESS"] = address_;
}

bool SessionBus::has_owner(const std::string& name) const {
  const std::vector<std::string> ask =
      user_.command(env_, {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  return run_program(ask, {}, 10s).out.find("boolean true") != std::string::npos;
}

}  // namespace ketrona::testing
