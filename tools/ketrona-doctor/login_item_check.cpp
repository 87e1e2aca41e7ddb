// "Start at login": a login item left by another copy of Ketrona starts that copy, or nothing.
#include <system_error>

#include "core/settings.h"
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/wording.h"
#include "platform/os/os_profile.h"
#include "platform/system/file_read.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "login_item";
constexpr const char* kSwitchAgain = "Switch \"Start at login\" off and on again in the menu of the Ketrona you use.";

// Login items are a few hundred bytes; anything larger is no item of the launcher's.
constexpr std::size_t kLargestItem = 64 * 1024;

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace

CheckResult check_login_item(const DoctorContext& ctx) {
  const std::filesystem::path& item = ctx.settings.login_item_file;
  std::error_code ec;
  if (!std::filesystem::exists(item, ec)) return ok(kName, "off");
  std::string text;
  try {
    const bool read = read_regular_file(item, [&text](std::string_view piece) {
      if (text.size() + piece.size() > kLargestItem) throw std::length_error("too large");
      text.append(piece);
    });
    if (!read) return warn(kName, "on, but " + item.string() + " is no file", kSwitchAgain);
  } catch (const std::exception& e) {
    return warn(kName, "on, but " + item.string() + " cannot be read (" + e.what() + ")", kSwitchAgain);
  }
  const auto target = ctx.profile.login_item_target(text);
  if (!target) {
    return warn(kName, "on, but " + item.string() + " is not one Ketrona wrote: what it starts cannot be told",
                kSwitchAgain);
  }
  const std::string starts = outside_text(target->string());
  if (same_file(*target, ctx.launcher)) return ok(kName, "on: it starts this installation (" + starts + ")");
  if (!std::filesystem::exists(*target, ec)) {
    return fail(kName, "on, but it starts " + starts + ", which is not there any more", kSwitchAgain);
  }
  return warn(kName, "on, but it starts " + starts + ", not this installation (" + ctx.launcher.string() + ")",
              kSwitchAgain);
}

}  // namespace ketrona::doctor
