#pragma once

#include "core/context.h"

namespace ketrona {

// At exit: hands a downloaded update image to the opener. Never fails.
void _run_pending_update(const Context& ctx);

// The "Check for updates" menu action: checks on a thread of its own and returns at once.
void _do_update(const Context& ctx);

}  // namespace ketrona
