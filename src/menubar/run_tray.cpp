#include "menubar/run_tray.h"

#include "core/context.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "menubar/tray_image.h"
#include "platform/free_memory.h"
#include "platform/process.h"

namespace ketrona {

void run_tray(const Context& ctx, StatusItemFactory& factory, const TrayServiceActions& actions) noexcept {
  std::string failure;
  try {
    auto item = factory.create({.identifier = std::string(kTrayIdentifier),
                                .image = load_tray_image(ctx.settings.tray_icon_b64),
                                .title = std::string(kTrayTitle),
                                .menu = tray_menu(ctx, actions)});
    ctx.state.tray.store(item);
    ctx.log("INFO", "Menu-bar item started.");
    // Start-up is done; what it allocated and freed on the way would stay resident as long as the tray.
    release_free_memory();
    item->run();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    // A failure without text leaves the parentheses empty.
  }
  ctx.log("WARN", "Menu bar unavailable (" + failure + "); waiting on browser instead.");
  if (const auto browser = ctx.state.browser_process.load()) {
    try {
      browser->wait();
    } catch (...) {
      // Nothing left to wait for.
    }
  }
}

}  // namespace ketrona
