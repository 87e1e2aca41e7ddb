#pragma once

#include "core/context.h"

namespace ketrona {

// The "Check server status" menu action: checks on a thread of its own and returns at once.
void _check_server_now(const Context& ctx);

}  // namespace ketrona
