#include "launcher_steps.h"

namespace ketrona {

StartupSteps launcher_steps(const Context& ctx) {
  StartupSteps steps;
  static_cast<void>(ctx);
  return steps;
}

}  // namespace ketrona
