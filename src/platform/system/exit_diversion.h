#pragma once

namespace ketrona {

// A library that calls exit() while the launcher's detached threads run (Qt's xcb plugin calls exit(1)
// when its X server goes away) would run the exit handlers and static destructors under those threads.
// While `end` is set, an exit() on any thread calls it from an exit handler instead; `end` ends the
// process itself (_exit), or waits while another thread does, or returns, and the exit goes on as
// usual. nullptr makes exits ordinary again. `end` is a plain function: nothing of it can be destroyed
// before an exit reaches it.
//
// What glibc guarantees, and no more: exit() first runs the calling thread's thread_local destructors,
// then the exit handlers and static destructors in the reverse order of their registration. The
// handler that calls `end` is registered (atexit) by the first call that sets one, so whatever was
// registered after it has already been torn down when `end` runs: static objects first used later, by
// any thread, such as what a toolkit set up once its loop ran. Everything registered before it is
// untouched. exit() itself must not be called from two threads at once.
void divert_exits_to(void (*end)()) noexcept;

}  // namespace ketrona
