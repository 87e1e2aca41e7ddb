#pragma once

#include "core/context.h"

namespace ketrona {

// The background loop: polls the service for this device's notifications and shows them. Never returns.
[[noreturn]] void _poll_notifications(const Context& ctx);

}  // namespace ketrona
