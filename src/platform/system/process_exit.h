#pragma once

namespace ketrona {

// Ends this process at once with `status`: no destructors, no exit handlers, no flush of buffered
// standard streams, and threads still running are abandoned.
[[noreturn]] void exit_at_once(int status);

// Holds the calling thread for good, for one that must not go on while another thread ends the
// process.
[[noreturn]] void wait_for_the_end();

}  // namespace ketrona
