// The log: the first thing support reads, so whether it can be read at all comes first.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/settings.h"
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/log_tally.h"
#include "ketrona-doctor/wording.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "log";

std::string count(std::uintmax_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

CheckResult check_log(const DoctorContext& ctx, std::chrono::system_clock::time_point now) {
  const std::filesystem::path& file = ctx.settings.log_file;
  const std::string where = file.string();
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return warn(kName, "no log yet at " + where, "Start Ketrona once: it writes its log there.");
    return fail(kName, "cannot look at " + where + ": " + std::generic_category().message(errno),
                "Check the permissions of the data directory.");
  }
  std::ifstream in(file, std::ios::binary);
  if (!S_ISREG(status.st_mode) || !in) {
    return fail(kName, "cannot read " + where, "It must be a file of yours: ls -l '" + where + "' shows whose it is.");
  }
  const auto since = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24));
  const LogTally tally = tally_log(in, ctx.settings.log_key, since);
  const std::string size = byte_size(static_cast<std::uintmax_t>(status.st_size));
  if (tally.lines > 0 && tally.records == 0) {
    return fail(
        kName,
        where + " (" + size + "): none of its " + count(tally.lines, "line", "lines") + " reads with this build's key",
        "It was written by another build of Ketrona, or it is damaged: the ketrona-log of that build reads "
        "it.");
  }
  const std::string detail = size + ", " + count(tally.records, "record", "records") +
                             "; last 24 h: " + count(tally.warnings, "WARN", "WARN") + ", " +
                             count(tally.errors, "ERROR", "ERROR");
  if (tally.unreadable > 0) {
    return warn(kName, detail + "; " + count(tally.unreadable, "line", "lines") + " could not be read",
                "A line that cannot be read was damaged (a full disk, a crash); the others are whole.");
  }
  if ((status.st_mode & 077) != 0) {
    return warn(kName, detail + "; open to other users",
                "Start Ketrona once (it closes it), or run: chmod 600 '" + where + "'");
  }
  if (tally.warnings + tally.errors > 0) {
    return warn(kName, detail, "ketrona-log prints them; the support report holds them too (--report).");
  }
  return ok(kName, detail);
}

}  // namespace ketrona::doctor
