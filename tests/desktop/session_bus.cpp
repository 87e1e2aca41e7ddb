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

// A session bus as the system's configuration makes it, less the folders of services to start.
void write_bus_without_services(const std::filesystem::path& config, const std::filesystem::path& sockets) {
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << sockets.string()
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

SessionBus::SessionBus(const DesktopUser& user, std::map<std::string, std::string> env,
                       const std::filesystem::path& dir, bool starting_services)
    : user_(user), env_(std::move(env)), output_(dir / "bus.out") {
  std::filesystem::create_directories(dir);
  std::vector<std::string> command = {"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
  if (starting_services) {
    command.emplace_back("--session");
  } else {
    write_bus_without_services(dir / "bus.conf", dir);
    command.push_back("--config-file=" + (dir / "bus.conf").string());
  }
  user.hand_over(dir);
  daemon_.emplace(user.command(env_, command), EnvChanges{}, output_);
  eventually([&] { return !(address_ = first_line_of(output_)).empty() || daemon_->wait_for(0s).has_value(); },
             kDesktopStartLimit);
  if (address_.empty()) throw std::runtime_error("the session bus did not start:\n" + output());
  env_["DBUS_SESSION_BUS_ADDRESS"] = address_;
}

bool SessionBus::has_owner(const std::string& name) const {
  return send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
               "string:" + name})
             .out.find("boolean true") != std::string::npos;
}

ProcessResult SessionBus::send(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(user_.command(env_, argv), {}, 30s);
}

std::string SessionBus::output() const {
  std::ifstream in(output_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ketrona::testing
