#include "platform/status_notification.h"

#include <stdexcept>

namespace ketrona {
namespace {

// An AppleScript string literal that shows text exactly as it is.
std::string applescript_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The script travels as one argument, which ends at a NUL: kept, it would cut the literal open.
    if (c == '\0') continue;
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::vector<std::string> status_notification_argv(const OsProfile& profile, std::string_view message,
                                                  std::string_view title) {
  if (profile.kind == OsKind::macos) {
    return {profile.osascript, "-e",
            "display notification " + applescript_literal(message) + " with title " + applescript_literal(title)};
  }
  // "--" keeps a title or message that starts with a dash from being read as an option.
  return {profile.notify_tool, "--app-name=Ketrona", "--", std::string(title), std::string(message)};
}

void show_status_notification(Spawner& spawner, const OsProfile& profile, std::string_view message,
                              std::string_view title) {
  const RunOutcome outcome =
      spawner.run({.argv = status_notification_argv(profile, message, title), .search_path = true}, std::nullopt);
  if (outcome.exit_status != 0) {
    throw std::runtime_error("notification tool ended with status " + std::to_string(outcome.exit_status));
  }
}

}  // namespace ketrona
