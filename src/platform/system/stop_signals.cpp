#include "platform/system/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <system_error>
#include <thread>

#include "platform/system/shutdown_request.h"

namespace ketrona {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool ignored(int signal) {
  struct sigaction action {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;  // NOLINT
}

// The signal's own action, which is to end the process (none of them has a handler).
[[noreturn]] void end_as_signalled(int signal) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ended the process
}

}  // namespace

void watch_stop_signals(ShutdownRequest& shutdown) {
  sigset_t set;
  sigemptyset(&set);
  bool any = false;
  for (const int signal : kStopSignals) {
    if (ignored(signal)) continue;
    sigaddset(&set, signal);
    any = true;
  }
  if (!any) return;
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread([&shutdown, set] {
      for (bool first = true;; first = false) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) return;
        if (!first) end_as_signalled(signal);
        shutdown.request();
      }
    }).detach();
  } catch (const std::system_error&) {
    // Nobody to take them: they end the process as before.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace ketrona
