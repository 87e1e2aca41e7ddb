// The single-instance guard: a launcher that finds its port held ends at once, whoever holds it.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/settings.h"
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/wording.h"
#include "platform/system/port_listener.h"
#include "platform/system/sockets.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "instance";

}  // namespace

CheckResult check_instance(const DoctorContext& ctx) {
  const std::uint16_t port = ctx.settings.singleton_port;
  const std::string guard = "port " + std::to_string(port) + " of 127.0.0.1";
  // Taken the way the launcher takes it, and given back at once.
  if (const int fd = listen_on_loopback(port); fd >= 0) {
    ::close(fd);
    return ok(kName, "no launcher runs (" + guard + " is free)");
  }
  if (errno != EADDRINUSE) {
    return warn(kName, "cannot tell whether a launcher runs: " + std::generic_category().message(errno),
                "Ketrona may fail to start the same way; tell Ketrona support what it says.");
  }
  const auto listener = loopback_listener(port);
  if (!listener) return ok(kName, "a launcher runs (" + guard + " is held; the system does not tell by whom)");
  if (listener->uid != ::geteuid()) {
    const std::string other = user_name(listener->uid);
    return fail(kName, guard + " is held by a program of " + other + "'s: your launcher would end at once",
                "Ketrona runs once per computer: " + other + " must quit it (or log out) before you start yours.");
  }
  if (!listener->pid) return ok(kName, "your launcher runs (" + guard + " is held by a program of yours)");
  return ok(kName, "your launcher runs (" + guard + " is held by " + outside_text(listener->program) + ", pid " +
                       std::to_string(*listener->pid) + ")");
}

}  // namespace ketrona::doctor
