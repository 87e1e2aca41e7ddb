#include "core/desktop_messages.h"

#include <chrono>
#include <filesystem>
#include <ostream>

#include "core/utf8.h"
#include "platform/status_item.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds DIALOG_DEADLINE = 120s;
constexpr std::chrono::milliseconds NOTIFICATION_DEADLINE = 10s;
constexpr std::size_t STATUS_ITEM_BODY_CHARACTERS = 220;

std::string applescript_literal(std::string_view text) { return '"' + applescript_safe(text) + '"'; }

// Desktop tools are looked up on the search path; what they print is of no use to the launcher.
SpawnRequest tool_request(std::vector<std::string> argv) {
  return SpawnRequest{std::move(argv), ChildOutput::null_device, true};
}

// True when a dialog was shown and answered; false when it could not be shown or nobody answered.
bool show_dialog(const Context& ctx, std::string_view title, std::string_view body) {
  for (auto& argv : dialog_commands(ctx.profile, ctx.env, title, body)) {
    try {
      return ctx.spawner.run(tool_request(std::move(argv)), DIALOG_DEADLINE).kind == RunOutcome::Kind::exited;
    } catch (const SpawnError&) {
      // Not installed here: the next tool may be.
    }
  }
  return false;
}

bool notify_through_status_item(const Context& ctx, std::string_view body, std::string_view title) {
  const auto tray = ctx.state._tray.load();
  if (!tray) return false;
  try {
    tray->notify(utf8_prefix(body, STATUS_ITEM_BODY_CHARACTERS), std::string(title));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string applescript_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"') {
      out += '\'';
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\0') {
      // The script travels as one argument, which ends at a NUL: kept, it would cut the literal open.
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::vector<std::string>> dialog_commands(const OsProfile& profile, const UserEnvironment& env,
                                                      std::string_view title, std::string_view body) {
  if (profile.kind == OsKind::macos) {
    return {{profile.osascript, "-e",
             "display dialog " + applescript_literal(body) + " with title " + applescript_literal(title) +
                 " buttons {\"OK\"} default button \"OK\" with icon note"}};
  }
  if (!env.has_display) return {};
  std::vector<std::vector<std::string>> commands;
  for (const auto& tool : profile.dialog_tools) {
    if (std::filesystem::path(tool).filename() == "kdialog") {
      commands.push_back({tool, "--title", std::string(title), "--msgbox", std::string(body)});
    } else {
      commands.push_back(
          {tool, "--info", "--no-markup", "--title=" + std::string(title), "--text=" + std::string(body)});
    }
  }
  return commands;
}

std::vector<std::string> notification_command(const OsProfile& profile, std::string_view title, std::string_view body) {
  if (profile.kind == OsKind::macos) {
    return {profile.osascript, "-e",
            "display notification " + applescript_literal(body) + " with title " + applescript_literal(title)};
  }
  // "--" ends the options, so a title or body that starts with "-" is shown, not parsed.
  return {profile.notify_tool, "--app-name=Ketrona", "--", std::string(title), std::string(body)};
}

void _alert(const Context& ctx, std::string_view title, std::string_view body) noexcept {
  try {
    if (show_dialog(ctx, title, body)) return;
  } catch (...) {
    // Whatever went wrong, the message still reaches standard output below.
  }
  try {
    ctx.out << title << ": " << body << '\n' << std::flush;
  } catch (...) {
    // Nowhere left to tell the user.
  }
}

void _notify(const Context& ctx, std::string_view body, std::string_view title) noexcept {
  try {
    if (notify_through_status_item(ctx, body, title)) return;
    ctx.spawner.run(tool_request(notification_command(ctx.profile, title, body)), NOTIFICATION_DEADLINE);
  } catch (...) {
    // A notification that cannot be shown is dropped.
  }
}

}  // namespace ketrona
