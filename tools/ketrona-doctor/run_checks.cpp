#include <future>

#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/doctor.h"
#include "ketrona-doctor/network_checks.h"

namespace ketrona::doctor {
namespace {

CheckResult guarded(const std::string& name, const std::function<CheckResult()>& check) {
  CheckResult result;
  try {
    result = check();
  } catch (const std::exception& e) {
    result = fail(name, std::string("the check itself failed: ") + e.what(), "Tell Ketrona support what it says.");
  }
  result.name = name;
  return result;
}

}  // namespace

std::vector<CheckResult> run_checks(const DoctorContext& ctx, const std::function<void(const CheckResult&)>& each) {
  // The network's answers take longest: asked first, side by side, while the machine is looked at.
  const std::shared_future<ServiceProbe> service =
      std::async(std::launch::async, [&ctx] { return probe_service(ctx); }).share();
  std::future<CheckResult> proxy =
      std::async(std::launch::async, [&ctx] { return guarded("proxy", [&ctx] { return check_proxy(ctx); }); });
  std::future<CheckResult> update =
      std::async(std::launch::async, [&ctx] { return guarded("update", [&ctx] { return check_update(ctx); }); });
  const std::vector<std::pair<std::string, std::function<CheckResult()>>> checks = {
      {"data", [&ctx] { return check_data(ctx); }},
      {"log", [&ctx] { return check_log(ctx, std::chrono::system_clock::now()); }},
      {"instance", [&ctx] { return check_instance(ctx); }},
      {"tray", [&ctx] { return check_tray(ctx); }},
      {"notifications", [&ctx] { return check_notifications(ctx); }},
      {"browser", [&ctx] { return check_browser(ctx); }},
      {"login_item", [&ctx] { return check_login_item(ctx); }},
      {"proxy", [&proxy] { return proxy.get(); }},
      {"trust", [&ctx, &service] { return check_trust(ctx, service.get()); }},
      {"service", [&ctx, &service] { return check_service(ctx, service.get()); }},
      {"update", [&update] { return update.get(); }},
  };
  std::vector<CheckResult> results;
  for (const auto& [name, check] : checks) {
    results.push_back(guarded(name, check));
    each(results.back());
  }
  return results;
}

}  // namespace ketrona::doctor
