#pragma once

#include <string>

#include "platform/os/os_profile.h"

namespace ketrona::testing {

// Every tool of the profile becomes DIR/<its base name>, so a test can record or script it; no
// app-mode browser is found unless the test names one.
inline void redirect_tools(OsProfile& p, const std::string& dir) {
  const auto in_dir = [&](const std::string& tool) {
    return tool.empty() ? tool : dir + "/" + tool.substr(tool.find_last_of('/') + 1);
  };
  p.open_tool = in_dir(p.open_tool);
  p.osascript = in_dir(p.osascript);
  p.notify_tool = in_dir(p.notify_tool);
  p.launchctl = in_dir(p.launchctl);
  for (auto& tool : p.default_browser_tools) tool = in_dir(tool);
  for (auto& tool : p.dialog_tools) tool = in_dir(tool);
  p.browser_bins.clear();
}

}  // namespace ketrona::testing
