// Trust: the certificate the launcher meets, judged by the launcher's own client, so that a company's
// inspection CA or a captive portal shows here as it shows to the launcher.
#include "core/failure_reason.h"
#include "core/panel_api.h"
#include "core/settings.h"
#include "ketrona-doctor/network_checks.h"
#include "ketrona-doctor/presented_certificate.h"
#include "ketrona-doctor/trust_sources.h"
#include "ketrona-doctor/wording.h"
#include "net/proxy_resolver.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "trust";

struct Refusal {
  const char* reason;
  const char* hint;
};

Refusal refusal(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::kUnknownIssuer: return {"issued by a CA that is not trusted here", kUntrustedCaHint};
    case CertificateProblem::kExpired:
      return {"expired", "Check that this computer's date is right (see service); if it is, tell Ketrona support."};
    case CertificateProblem::kNotYetValid:
      return {"not valid yet", "Check that this computer's date is right (see service)."};
    case CertificateProblem::kWrongName:
      return {"issued for another name than the service's",
              "Something answers in the service's place: sign in to the network (a hotel's or a guest network's "
              "page), or check the proxy."};
    case CertificateProblem::kOther:
    case CertificateProblem::kNone: break;
  }
  return {"refused", "Tell Ketrona support what this says."};
}

std::string shown_by(const DoctorContext& ctx) {
  const std::string& url = ctx.settings.server_url;
  std::optional<ProxyRoute> route;
  try {
    route = ctx.proxies.route_for(url, kMaintenanceTimeoutAtStart);
  } catch (const std::exception&) {
    return "";
  }
  if (!route) return "";
  const auto shown = presented_certificate(url, route->proxy, kMaintenanceTimeoutAtStart);
  if (!shown) return "";
  std::string text =
      "; the certificate of " + outside_text(shown->subject) + " is issued by " + outside_text(shown->issuer);
  if (shown->top_issuer != shown->issuer) text += ", whose chain ends at " + outside_text(shown->top_issuer);
  return text;
}

}  // namespace

CheckResult check_trust(const DoctorContext& ctx, const ServiceProbe& probe) {
  const std::string& extra = ctx.settings.extra_ca_file;
  const std::string trusted =
      "trust: " + os_trust_sources() + (extra.empty() ? "" : ", and the build's extra CA file " + extra);
  if (probe.answer) {
    return ok(kName, "the service's certificate verifies as the launcher verifies it (" + trusted + ")");
  }
  try {
    std::rethrow_exception(probe.failure);
  } catch (const HttpError& e) {
    if (e.kind() != HttpFailure::kTls) {
      return warn(kName, "not checked: the service could not be reached (see service)",
                  "Once the service can be reached, run ketrona-doctor again.");
    }
    if (e.certificate_problem() == CertificateProblem::kNone) {
      return fail(kName, "the TLS handshake with the service failed: " + std::string(e.what()) + " (" + trusted + ")",
                  "Something between you and the service speaks no TLS the launcher accepts (1.2 or newer): check "
                  "the proxy.");
    }
    // The client's own words beside the reason: the verifier's, which the launcher's log records too.
    const Refusal why = refusal(e.certificate_problem());
    return fail(kName,
                "the service's certificate is refused: " + std::string(why.reason) + " (" + e.what() + ")" +
                    shown_by(ctx) + " (" + trusted + ")",
                why.hint);
  } catch (...) {
    return warn(kName, "not checked: " + failure_reason(std::current_exception()),
                "Once the service can be reached, run ketrona-doctor again.");
  }
}

}  // namespace ketrona::doctor
