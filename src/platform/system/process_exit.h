#pragma once

namespace ketrona {

// Ends this process at once with `status`: no destructors, no exit handlers, no flush of buffered
// standard streams, and threads still running are abandoned.
[[noreturn]] void exit_at_once(int status);

}  // namespace ketrona
