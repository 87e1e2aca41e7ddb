#pragma once

#include <chrono>

namespace ketrona {

struct Context;

// How long the hand-off waits for the opener to say whether it took the image. Opening tools hand the
// file over and end at once; one still running then is most likely showing the installer itself.
inline constexpr std::chrono::milliseconds kOpenerWait = std::chrono::seconds(5);

// At exit: hands a downloaded update image to the opener and waits at most kOpenerWait for its status:
// an opener that cannot start, or ends with another status than 0, is a failure; one still running
// after the wait counts as having opened the image, and is left running. Never fails.
void run_pending_update(const Context& ctx) noexcept;

}  // namespace ketrona
