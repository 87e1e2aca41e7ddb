#pragma once

#include "core/context.h"

namespace ketrona {

// Asks the service for the newest version and downloads its image into BASE when it is newer.
// Catches every failure of its own; the outcome is published through _pending_update.
void _check_update(const Context& ctx);

}  // namespace ketrona
