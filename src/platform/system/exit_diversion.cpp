#include "platform/system/exit_diversion.h"

#include <atomic>
#include <cstdlib>

namespace ketrona {
namespace {

std::atomic<void (*)()> diverted_to{nullptr};

void run_diversion() {
  if (const auto end = diverted_to.load()) end();
}

}  // namespace

void divert_exits_to(void (*end)()) noexcept {
  static std::atomic<bool> registered{false};
  // As late as the first diversion, so that it runs before everything set up until then.
  if (end != nullptr && !registered.exchange(true)) std::atexit(run_diversion);
  diverted_to.store(end);
}

}  // namespace ketrona
