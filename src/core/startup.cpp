#include "core/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/desktop_messages.h"
#include "core/hwid.h"
#include "core/json_truth.h"
#include "service/browser_launcher.h"
#include "service/panel_api.h"

namespace ketrona {
namespace {

// The ordinary exit, as the start-up sequence asks for it; the detached threads are abandoned.
[[noreturn]] void end_normally(int status) { std::exit(status); }  // NOLINT(concurrency-mt-unsafe)
[[noreturn]] void end_at_once(int status) { ::_exit(status); }

void start_detached(const std::function<void()>& body) {
  if (body) std::thread(body).detach();
}

// True when the service says it is under maintenance for this launcher. Any failure passes the gate.
bool under_maintenance(const Context& ctx) {
  try {
    return maintenance_gate_closed(
        ctx.http.get(ctx.settings.SERVER_URL + MAINTENANCE_STATUS_PATH, {}, MAINTENANCE_TIMEOUT_AT_START));
  } catch (...) {
    return false;
  }
}

void wait_for_maintenance_window(const Context& ctx) {
  try {
    _open_browser(ctx, ctx.settings.SERVER_URL + MAINTENANCE_PAGE_PATH);
    if (const auto browser = ctx.state._browser_process.load()) browser->wait();
  } catch (...) {
    // The user has been shown what could be shown; the launcher ends either way.
  }
}

void terminate_browser(const Context& ctx) {
  try {
    if (const auto browser = ctx.state._browser_process.load(); browser && browser->running()) browser->terminate();
  } catch (...) {
  }
}

}  // namespace

bool maintenance_gate_closed(const HttpResponse& answer) noexcept {
  try {
    if (answer.status != 200) return false;
    const auto status = nlohmann::json::parse(answer.body);
    return member_set(status, "active") && !member_set(status, "privileged");
  } catch (...) {
    return false;
  }
}

std::optional<int> _acquire_singleton(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  const int reuse = 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

void main(const Context& ctx, const StartupSteps& steps) {
  ctx._log("INFO", "Ketrona " + ctx.profile.os_name + " launcher " + ctx.settings.APP_VERSION + " starting.");

  // Held until the process ends; the system releases the port then.
  if (!_acquire_singleton(ctx.settings.SINGLETON_PORT)) {
    ctx._log("INFO", "Another instance is already running \u2014 exiting.");
    end_normally(0);
  }

  start_detached(steps.check_update);

  if (under_maintenance(ctx)) {
    wait_for_maintenance_window(ctx);
    end_at_once(0);
  }

  const std::string hwid = ctx.get_hwid();
  ctx.state._machine_id.store(hwid);
  if (hwid.empty()) {
    _alert(ctx, DEVICE_ERROR_TITLE, DEVICE_ERROR_BODY);
    end_normally(1);
  }
  ctx._log("INFO", "HWID " + masked_hwid(hwid));

  if (steps.launch_panel) steps.launch_panel();
  start_detached(steps.poll_notifications);
  if (steps.run_tray) steps.run_tray();

  terminate_browser(ctx);
  ctx._log("INFO", "Launcher exiting.");
  if (steps.run_pending_update) steps.run_pending_update();
  end_at_once(0);
}

}  // namespace ketrona
