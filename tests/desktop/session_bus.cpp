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
                       const std::filesystem::path& dir, Services services)
    : user_(user), env_(std::move(env)), output_(dir / "bus.out") {
  std::filesystem::create_directories(dir);
  std::string config = "--session";
  if (services == Services::kNone) {
    // The session bus's own rules, without the folders of services it would start.
    std::ofstream(dir / "session.conf") << "<busconfig>\n"
                                           "  <type>session</type>\n"
                                           "  <listen>unix:tmpdir="
                                        << dir.string()
                                        << "</listen>\n"
                                           "  <policy context=\"default\">\n"
                                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                           "    <allow eavesdrop=\"true\"/>\n"
                                           "    <allow own=\"*\"/>\n"
                                           "  </policy>\n"
                                           "</busconfig>\n";
    config = "--config-file=" + (dir / "session.conf").string();
  }
  user.hand_over(dir);
  daemon_.emplace(user.command(env_, {"dbus-daemon", config, "--nofork", "--nopidfile", "--print-address=1"}),
                  EnvChanges{}, output_);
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
