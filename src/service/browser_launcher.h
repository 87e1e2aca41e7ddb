#pragma once

#include <string>

#include "core/context.h"

namespace ketrona {

// The first candidate browser path at which anything exists, or "".
std::string _find_chrome(const Settings& settings);

// Shows url in an app-mode window (its child kept in _browser_process), else through the open tool,
// else in the default browser.
void _open_browser(const Context& ctx, const std::string& url);

}  // namespace ketrona
