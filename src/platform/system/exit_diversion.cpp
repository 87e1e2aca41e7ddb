#include "platform/system/exit_diversion.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace ketrona {
namespace {

std::atomic<const std::function<void()>*> diverted_to{nullptr};

// Exit handlers run in the reverse order of their registration: registered with the first diversion,
// this one runs before everything set up until then (the toolkit, the HTTP library) is torn down.
void run_diversion() {
  if (const auto* instead = diverted_to.load()) (*instead)();
}

}  // namespace

ExitDiversion::ExitDiversion(std::function<void()> instead) : instead_(std::move(instead)) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(run_diversion); });
  diverted_to.store(instead_ ? &instead_ : nullptr);
}

ExitDiversion::~ExitDiversion() { diverted_to.store(nullptr); }

}  // namespace ketrona
