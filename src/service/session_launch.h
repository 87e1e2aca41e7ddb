#pragma once

#include <chrono>

#include "core/panel_api.h"

namespace ketrona {

struct Context;

// Registers a fresh signed login token and opens the login page with it. False on every failure,
// each of which has shown its own alert. timeout bounds connecting and each wait for the answer.
bool launch_panel(const Context& ctx, std::chrono::milliseconds timeout = kRegisterTokenTimeout) noexcept;

// The "Open Ketrona" menu action: a fresh session in a new window, whether or not one is open.
void open_panel(const Context& ctx) noexcept;

}  // namespace ketrona
