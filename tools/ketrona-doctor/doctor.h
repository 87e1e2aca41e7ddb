#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "ketrona-doctor/check.h"
#include "ketrona-doctor/doctor_context.h"
#include "platform/os/os_profile.h"
#include "platform/system/user_environment.h"

namespace ketrona::doctor {

// Exit statuses.
inline constexpr int kAllPassed = 0;
inline constexpr int kCheckFailed = 1;
inline constexpr int kWrongUse = 2;

// How the doctor is set up: as the launcher of this installation is, unless a test says otherwise.
struct DoctorSetup {
  OsProfile profile = host_profile();
  UserEnvironment env = read_user_environment();
  std::function<void(Settings&)> adjust_settings = {};  // test builds only
  std::function<std::string()> get_device_id = {};      // none: this machine's
  std::filesystem::path launcher = {};                  // none: the launcher installed beside the doctor
};

// Runs every check in order, reporting each to `each` as it ends; the network checks run meanwhile
// on threads of their own. A check that throws is reported as failed.
std::vector<CheckResult> run_checks(const DoctorContext& ctx, const std::function<void(const CheckResult&)>& each);

// The doctor as its command line (`arguments`, without the program's name) asks; returns its exit
// status. `colour`: standard output is a terminal that takes colours.
int run_doctor(const DoctorSetup& setup, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err, bool colour);

}  // namespace ketrona::doctor
