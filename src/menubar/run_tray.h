#pragma once

#include "core/context.h"
#include "menubar/tray_menu.h"
#include "platform/status_item.h"

namespace ketrona {

// Creates the tray item (stored in _tray), runs its loop on the main thread and returns after "Quit".
// When the tray cannot be had, logs one warning and waits for the app-mode browser, if there is one.
void _run_tray(const Context& ctx, StatusItemFactory& factory, const TrayServiceActions& actions) noexcept;

}  // namespace ketrona
