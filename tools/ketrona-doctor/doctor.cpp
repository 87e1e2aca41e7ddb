#include "ketrona-doctor/doctor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <ostream>
#include <system_error>

#include "build_config.h"
#include "core/device_id.h"
#include "core/settings.h"
#include "ketrona-doctor/answer_forms.h"
#include "ketrona-doctor/support_report.h"
#include "net/http_client.h"
#include "net/proxy_resolver.h"
#include "platform/system/executable_path.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kUsage =
    "usage: ketrona-doctor [--json] [--report FILE]\n"
    "Checks what the Ketrona launcher depends on, on this computer and for this user, and says what to do.\n"
    "  --json          answer in JSON, for support tools, instead of text\n"
    "  --report FILE   also write a support report (.tar.gz) to FILE: both answers, the end of the log\n"
    "                  and the versions of the system, without any secret\n"
    "  --version       print the version and exit\n"
    "Exit status: 0 when no check failed, 1 when one did, 2 for a wrong use.\n";

struct Options {
  bool json = false;
  std::optional<std::string> report;
  bool help = false;
  bool version = false;
};

// Nothing when the command line is not understood; `err` has been told why.
std::optional<Options> read_options(const std::vector<std::string>& arguments, std::ostream& err) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--report" && i + 1 < arguments.size()) {
      options.report = arguments[++i];
    } else if (arg.starts_with("--report=")) {
      options.report = arg.substr(9);
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      err << "ketrona-doctor: " << (arg == "--report" ? "--report needs a FILE" : "unknown argument '" + arg + "'")
          << "\n"
          << kUsage;
      return std::nullopt;
    }
  }
  if (options.report && options.report->empty()) {
    err << "ketrona-doctor: --report needs a FILE\n" << kUsage;
    return std::nullopt;
  }
  return options;
}

// Opened before any check runs, so that a report that cannot be written is told at once, not after
// half a minute of checks. The user's alone: it tells of their machine.
int open_report(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Writes the report to the descriptor open_report gave, and closes it; false, `err` told why, when it
// could not be written whole.
bool write_report(int fd, const std::vector<ArchiveMember>& members, const std::string& path, std::ostream& err) {
  try {
    write_tar_gz(fd, members, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  } catch (const std::exception& e) {
    ::close(fd);
    err << "ketrona-doctor: cannot write the report to " << path << ": " << e.what() << "\n";
    return false;
  }
  if (::close(fd) != 0) {
    err << "ketrona-doctor: cannot write the report to " << path << ": " << std::generic_category().message(errno)
        << "\n";
    return false;
  }
  return true;
}

// The launcher this doctor was installed with: its neighbour, as the login item would start it.
std::filesystem::path launcher_beside_doctor(const DoctorSetup& setup) {
  try {
    return setup.profile.relaunch_path(setup.env, executable_path().parent_path() / KETRONA_LAUNCHER_FILE_NAME);
  } catch (const std::exception&) {
    return KETRONA_LAUNCHER_FILE_NAME;
  }
}

}  // namespace

int run_doctor(const DoctorSetup& setup, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err, bool colour) {
  const auto options = read_options(arguments, err);
  if (!options) return kWrongUse;
  if (options->help) {
    out << kUsage;
    return kAllPassed;
  }
  const std::string version(build::kAppVersion);
  if (options->version) {
    out << "ketrona-doctor " << version << "\n";
    return kAllPassed;
  }
  const int report_fd = options->report ? open_report(*options->report) : -1;
  if (options->report && report_fd < 0) {
    err << "ketrona-doctor: cannot write the report to " << *options->report << ": "
        << std::generic_category().message(errno) << "\n";
    return kWrongUse;
  }

  Settings settings =
      make_settings(setup.profile, setup.env, data_directory_in_use(setup.profile.data_dirs(setup.env)));
  if (setup.adjust_settings) setup.adjust_settings(settings);
  const std::shared_ptr<ProxyResolver> proxies = system_proxy_resolver();
  const HttpClient http(HttpOptions{.extra_ca_file = settings.extra_ca_file, .proxies = proxies});
  const DoctorContext ctx{settings,
                          setup.profile,
                          setup.env,
                          http,
                          *proxies,
                          setup.launcher.empty() ? launcher_beside_doctor(setup) : setup.launcher,
                          setup.get_device_id ? setup.get_device_id : [] { return read_device_id(); }};

  if (!options->json) out << text_heading(version) << std::flush;
  std::string text = text_heading(version);
  const std::vector<CheckResult> results = run_checks(ctx, [&](const CheckResult& result) {
    text += text_lines(result, false);
    if (!options->json) out << text_lines(result, colour) << std::flush;
  });
  text += text_summary(results);
  const std::string json = json_answer(version, results);
  if (options->json) {
    out << json;
  } else {
    out << text_summary(results);
  }

  if (report_fd >= 0) {
    if (!write_report(report_fd, report_members(ctx, text, json), *options->report, err)) return kWrongUse;
    (options->json ? err : out) << "Support report written to " << *options->report << "\n";
  }
  const bool failed =
      std::any_of(results.begin(), results.end(), [](const CheckResult& r) { return r.status == Status::kFail; });
  return failed ? kCheckFailed : kAllPassed;
}

}  // namespace ketrona::doctor
