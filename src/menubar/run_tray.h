#pragma once

#include "menubar/tray_menu.h"
#include "platform/desktop/status_item.h"

namespace ketrona {

struct Context;

// Creates the tray item (stored in tray), runs its loop on the main thread and returns after "Quit" or
// a shutdown request. A tray host that is not there yet is waited for, up to the settings' bound, and
// a shutdown request during that wait returns at once. When the tray cannot be had, logs one warning
// and waits for the app-mode browser, if there is one, or a shutdown request. `on_display_lost` ends
// the launcher when the platform ends the process under the running loop (see StatusItemSetup).
void run_tray(const Context& ctx, StatusItemFactory& factory, const TrayServiceActions& actions,
              void (*on_display_lost)() = nullptr) noexcept;

}  // namespace ketrona
