#include "menubar/run_tray.h"

#include "core/context.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "menubar/tray_image.h"
#include "platform/free_memory.h"
#include "platform/process.h"

namespace ketrona {
namespace {

// The loop until Quit or a stop signal; a signal that comes after it has ended reaches the item no more.
void run_until_stopped(const Context& ctx, const std::shared_ptr<StatusItem>& item) {
  ctx.state.shutdown.on_request([item] { item->stop(); });
  try {
    item->run();
  } catch (...) {
    ctx.state.shutdown.on_request({});
    throw;
  }
  ctx.state.shutdown.on_request({});
}

}  // namespace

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
    run_until_stopped(ctx, item);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    // A failure without text leaves the parentheses empty.
  }
  ctx.log("WARN", "Menu bar unavailable (" + failure + "); waiting on browser instead.");
  if (const auto browser = ctx.state.browser_process.load()) ctx.state.shutdown.wait_for_end_or_request(browser);
}

}  // namespace ketrona
