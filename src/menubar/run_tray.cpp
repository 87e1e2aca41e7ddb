#include "menubar/run_tray.h"

#include <algorithm>
#include <chrono>

#include "core/context.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "menubar/tray_image.h"
#include "platform/system/free_memory.h"
#include "platform/system/process.h"

namespace ketrona {
namespace {

// Often enough that an icon follows its host within a moment; each look is two quick questions.
constexpr auto kHostLookInterval = std::chrono::milliseconds(200);

// Until a tray host is there or the settings' bound has passed; false when a shutdown request ends the
// wait. A host that never comes is left for creating the item to tell.
bool wait_for_tray_host(const Context& ctx, StatusItemFactory& factory) {
  const auto deadline = std::chrono::steady_clock::now() + ctx.settings.tray_host_wait;
  while (!factory.host_ready()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    if (ctx.state.shutdown.wait_for_request(std::min(left, kHostLookInterval))) return false;
  }
  return !ctx.state.shutdown.requested();
}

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

void run_tray(const Context& ctx, StatusItemFactory& factory, const TrayServiceActions& actions,
              void (*on_display_lost)()) noexcept {
  std::string failure;
  try {
    if (!wait_for_tray_host(ctx, factory)) return;
    auto item = factory.create({.identifier = std::string(kTrayIdentifier),
                                .image = load_tray_image(ctx.settings.tray_icon_b64),
                                .title = std::string(kTrayTitle),
                                .menu = tray_menu(ctx, actions),
                                .on_display_lost = on_display_lost});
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
