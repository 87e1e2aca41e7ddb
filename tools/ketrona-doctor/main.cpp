// ketrona-doctor: checks what the Ketrona launcher depends on, on this computer and for this user.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "ketrona-doctor/doctor.h"
#include "net/http_client.h"
#include "platform/system/process_exit.h"

namespace {

// Colours only where a person reads them, and not for one who asked for none (no-color.org).
bool colour_terminal() {
  // NOLINTBEGIN(concurrency-mt-unsafe): read before any thread is started
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr &&
         (term == nullptr || std::string_view(term) != "dumb");
  // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that goes away must not kill the process; libcurl reports it as an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  ketrona::prepare_http_library();
  const int status = ketrona::doctor::run_doctor({}, {argv + 1, argv + argc}, std::cout, std::cerr, colour_terminal());
  std::cout.flush();
  std::cerr.flush();
  // A lookup of the desktop's proxy that has not ended (a PAC file still being fetched) runs on a
  // thread of its own: nothing may be destroyed under it.
  ketrona::exit_at_once(status);
}
