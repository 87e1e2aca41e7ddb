#include "menubar/run_tray.h"

#include "menubar/tray_image.h"

namespace ketrona {

void _run_tray(const Context& ctx, StatusItemFactory& factory, const TrayServiceActions& actions) noexcept {
  std::string failure;
  try {
    auto item = factory.create({.identifier = std::string(TRAY_IDENTIFIER),
                                .image = _load_tray_image(ctx.settings.TRAY_ICON_B64, resource_base_directory()),
                                .title = std::string(TRAY_TITLE),
                                .menu = tray_menu(ctx, actions)});
    ctx.state._tray.store(item);
    ctx._log("INFO", "Menu-bar item started.");
    item->run();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    // A failure without text leaves the parentheses empty.
  }
  ctx._log("WARN", "Menu bar unavailable (" + failure + "); waiting on browser instead.");
  if (const auto browser = ctx.state._browser_process.load()) {
    try {
      browser->wait();
    } catch (...) {
      // Nothing left to wait for.
    }
  }
}

}  // namespace ketrona
