#pragma once

#include <string>

namespace ketrona {

struct Context;
struct Settings;

// The first candidate browser path at which anything exists, or "".
std::string find_chrome(const Settings& settings);

// Shows url in an app-mode window (the browser that shows it kept in browser_process), else through
// the open tool, else in the default browser.
void open_browser(const Context& ctx, const std::string& url);

}  // namespace ketrona
