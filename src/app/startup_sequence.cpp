#include "app/startup_sequence.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/maintenance_gate.h"
#include "app/single_instance_guard.h"
#include "core/context.h"
#include "core/desktop_messages.h"
#include "core/device_id.h"
#include "core/launcher_state.h"
#include "core/panel_api.h"
#include "core/settings.h"
#include "platform/os/os_profile.h"
#include "platform/system/process_exit.h"
#include "service/browser_launcher.h"

namespace ketrona {
namespace {

// The ordinary exit, as the start-up sequence asks for it; the detached threads are abandoned.
[[noreturn]] void end_normally(int status) { std::exit(status); }  // NOLINT(concurrency-mt-unsafe)
[[noreturn]] void end_at_once(int status) { exit_at_once(status); }

// The sequence's context, for the one ending that cannot be handed it: an exit() that a library calls
// under the tray. The sequence never returns, so it lives as long as the process.
std::atomic<const Context*> running_sequence{nullptr};

void start_detached(const std::function<void()>& body) {
  if (body) std::thread(body).detach();
}

void terminate_browser(const Context& ctx) {
  try {
    if (const auto browser = ctx.state.browser_process.load(); browser && browser->running()) browser->terminate();
  } catch (...) {
    // A browser that cannot be signalled is left to the user; the shutdown goes on.
  }
}

// Until the user closes the page's window; a stop signal closes it instead.
void wait_for_maintenance_window(const Context& ctx) {
  try {
    open_browser(ctx, ctx.settings.server_url + kMaintenancePagePath);
    const auto browser = ctx.state.browser_process.load();
    if (browser && !ctx.state.shutdown.wait_for_end_or_request(browser)) terminate_browser(ctx);
  } catch (...) {
    // The user has been shown what could be shown; the launcher ends either way.
  }
}

// The end of every run that reached the tray, run once: by whichever way to it comes first (the loop
// ended by Quit or a stop signal; the display's loss, inside exit() on any thread). Another that comes
// meanwhile waits for the process to end, so one thread never ends it while another starts the
// installer.
[[noreturn]] void shut_down(const Context& ctx, const std::function<void()>& hand_over_update) {
  static std::atomic_flag begun;
  if (begun.test_and_set()) wait_for_the_end();
  terminate_browser(ctx);
  ctx.log("INFO", "Launcher exiting.");
  if (hand_over_update) hand_over_update();
  end_at_once(0);
}

}  // namespace

void run_startup_sequence(const Context& ctx, const StartupSteps& steps) {
  running_sequence.store(&ctx);
  ctx.log("INFO", "Ketrona " + ctx.profile.os_name + " launcher " + ctx.settings.app_version + " starting.");

  if (!acquire_singleton(ctx.settings.singleton_port)) {
    ctx.log("INFO", "Another instance is already running \u2014 exiting.");
    end_normally(0);
  }
  // Only now: a second launcher, which ends above, must not start what a question to the system
  // starts (libproxy's helpers, a PAC file's fetch).
  if (steps.ask_proxy_ahead) steps.ask_proxy_ahead();

  start_detached(steps.check_update);

  if (under_maintenance(ctx)) {
    wait_for_maintenance_window(ctx);
    end_at_once(0);
  }

  const std::string device_id = ctx.get_device_id();
  ctx.state.device_id.store(device_id);
  if (device_id.empty()) {
    alert(ctx, kDeviceErrorTitle, kDeviceErrorBody);
    end_normally(1);
  }
  ctx.log("INFO", "HWID " + masked_device_id(device_id));

  // A stop signal during start-up skips to the shutdown: nothing more is opened.
  const ShutdownRequest& shutdown = ctx.state.shutdown;
  if (!shutdown.requested()) {
    if (steps.launch_panel) steps.launch_panel();
    start_detached(steps.poll_notifications);
  }
  if (!shutdown.requested() && steps.run_tray) steps.run_tray();

  // After a stop signal (a logout, above all) nobody is there to take an installer: the image stays
  // on disk, and the next start's update check finds the offer again.
  shut_down(ctx, shutdown.requested() ? nullptr : steps.run_pending_update);
}

void shut_down_after_losing_the_display() {
  // The session is going away, as at a logout: no installer either.
  if (const Context* ctx = running_sequence.load()) shut_down(*ctx, nullptr);
}

}  // namespace ketrona
