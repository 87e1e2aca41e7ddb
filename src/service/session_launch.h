#pragma once

#include "core/context.h"

namespace ketrona {

// Registers a fresh signed login token and opens the login page with it. False on every failure,
// each of which has shown its own alert.
bool _launch_panel(const Context& ctx);

// The "Open Ketrona" menu action.
void _open_panel(const Context& ctx);

}  // namespace ketrona
