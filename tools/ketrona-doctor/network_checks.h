#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include "ketrona-doctor/check.h"
#include "ketrona-doctor/doctor_context.h"
#include "net/http_client.h"

namespace ketrona::doctor {

// The checks that ask the network, each with the launcher's time-outs; they may run on threads of
// their own, side by side.

// The way the launcher's requests to the service take: direct, or which proxy and who named it.
CheckResult check_proxy(const DoctorContext& ctx);

// The launcher's first request at start, the maintenance status, made as it makes it: what the trust
// and service checks read.
struct ServiceProbe {
  std::optional<HttpResponse> answer;
  std::exception_ptr failure;  // when no answer came
  std::chrono::milliseconds took{0};
  std::chrono::system_clock::time_point asked_at;  // this computer's clock halfway through
};
ServiceProbe probe_service(const DoctorContext& ctx);

// Whether the service's certificate verifies as the launcher verifies it; when not, by whom it is
// issued and why it is refused. And where trust comes from on this OS.
CheckResult check_trust(const DoctorContext& ctx, const ServiceProbe& probe);
// Whether the service answers, whether it is under maintenance, how long it took, and this clock
// against the service's.
CheckResult check_service(const DoctorContext& ctx, const ServiceProbe& probe);
// The newest version the service offers against this one, and an image of it in the data directory.
CheckResult check_update(const DoctorContext& ctx);

}  // namespace ketrona::doctor
