#pragma once

#include "update/update_check.h"

namespace ketrona {

struct Context;

// When the update check runs, and what the user is told of it. One check runs at a time: whoever asks
// while one runs starts none, and a user who asked is answered by the running check once it ends
// (several asks, one answer).

// The start-up thread's check: first removes what earlier runs left in the data directory, then
// checks; when that makes an image pending, the user is told once. Does nothing when a check already
// runs (one from the menu can only have come first when this thread started late).
void check_update_at_start(const Context& ctx, const UpdateLimits& limits = {}) noexcept;

// The "Check for updates" menu action: checks on a thread of its own and returns at once; then a
// notification says whether an image is pending. While a check runs, it only asks for that answer.
// The thread keeps ctx, as every detached thread does (see core/context.h).
void do_update(const Context& ctx, const UpdateLimits& limits = {});

}  // namespace ketrona
