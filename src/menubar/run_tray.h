#pragma once

#include "menubar/tray_menu.h"
#include "platform/status_item.h"

namespace ketrona {

struct Context;

// Creates the tray item (stored in tray), runs its loop on the main thread and returns after "Quit" or
// a shutdown request. When the tray cannot be had, logs one warning and waits for the app-mode browser,
// if there is one, or a shutdown request.
void run_tray(const Context& ctx, StatusItemFactory& factory, const TrayServiceActions& actions) noexcept;

}  // namespace ketrona
