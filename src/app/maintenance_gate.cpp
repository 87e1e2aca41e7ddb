#include "app/maintenance_gate.h"

#include "core/context.h"
#include "core/panel_api.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "net/json_answer.h"
#include "net/json_truth.h"

namespace ketrona {

bool maintenance_gate_closed(const HttpResponse& answer) noexcept {
  try {
    if (answer.status != 200) return false;
    const auto status = parse_json_answer(answer.body);
    return member_set(status, "active") && !member_set(status, "privileged");
  } catch (...) {
    return false;
  }
}

bool under_maintenance(const Context& ctx, std::chrono::milliseconds timeout) noexcept {
  try {
    return maintenance_gate_closed(ctx.http.get(ctx.settings.server_url + kMaintenanceStatusPath, {}, timeout));
  } catch (...) {
    // No answer: the launcher starts as if the service were up.
    return false;
  }
}

}  // namespace ketrona
