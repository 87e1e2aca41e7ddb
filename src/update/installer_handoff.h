#pragma once

#include "update/update_check.h"

namespace ketrona {

struct Context;

// At exit: hands a downloaded update image to the opener without waiting for it. Never fails.
void run_pending_update(const Context& ctx) noexcept;

// The "Check for updates" menu action: checks on a thread of its own and returns at once.
// The thread keeps ctx, as every detached thread does (see core/context.h).
void do_update(const Context& ctx);

// The body of that thread: an update check, then a notification saying whether an image is pending.
void check_update_and_notify(const Context& ctx, const UpdateLimits& limits = {}) noexcept;

}  // namespace ketrona
