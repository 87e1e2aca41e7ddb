#pragma once

#include <memory>

#include "platform/system/process.h"

namespace ketrona {

// The browser that shows the app windows, once `started` has been started on the profile that
// `earlier` (none, or the browser kept until now) uses. A Chromium started on a profile that a running
// Chromium holds hands its page to that one, which opens the window, and ends at once with status 0.
// So while `earlier` runs, the result stands for both: it runs as long as `started` runs or, once that
// has ended with status 0, as long as `earlier` runs; waiting follows the same rule; terminating and
// killing reach both. Otherwise it is `started` itself.
std::shared_ptr<ChildProcess> app_window_browser(std::shared_ptr<ChildProcess> started,
                                                 std::shared_ptr<ChildProcess> earlier);

}  // namespace ketrona
