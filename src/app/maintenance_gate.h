#pragma once

#include <chrono>

#include "core/panel_api.h"

namespace ketrona {

struct Context;
struct HttpResponse;

// The gate's decision on the service's answer: closed only for a 200 whose body is a JSON object with
// `active` set and `privileged` not set. Never throws.
bool maintenance_gate_closed(const HttpResponse& answer) noexcept;

// Asks the service whether it is under maintenance for this launcher. Any failure passes the gate.
// timeout bounds connecting and each wait for the answer.
bool under_maintenance(const Context& ctx, std::chrono::milliseconds timeout = kMaintenanceTimeoutAtStart) noexcept;

}  // namespace ketrona
