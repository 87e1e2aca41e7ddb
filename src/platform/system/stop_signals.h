#pragma once

namespace ketrona {

class ShutdownRequest;

// SIGTERM, SIGINT and SIGHUP (logout, kill, Ctrl-C) become a shutdown request instead of ending the
// process on the spot: they are blocked in the calling thread, and so in every thread started after
// it, and taken by a thread of their own with sigwait, so no signal handler runs launcher code. A
// second one, should the shutdown not be over, ends the process as the signal would have. A signal
// that the launcher was started with ignored (nohup) stays ignored. Call it before any other thread
// is started; children start with no signal blocked.
void watch_stop_signals(ShutdownRequest& shutdown);

}  // namespace ketrona
