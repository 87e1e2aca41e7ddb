#include "core/failure_reason.h"

#include "core/context.h"
#include "core/event_log.h"
#include "net/http_client.h"

namespace ketrona {
namespace {

std::string_view class_name(HttpFailure kind) {
  switch (kind) {
    case HttpFailure::kTls: return "TLS failure";
    case HttpFailure::kConnection: return "connection failure";
    case HttpFailure::kReadTimeout: return "time-out waiting for data";
    case HttpFailure::kOther: return "transfer failure";
  }
  return "transfer failure";
}

}  // namespace

std::string failure_reason(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const HttpError& e) {
    return std::string(class_name(e.kind())) + ": " + e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Nothing to say but that it failed.
  }
  return "unknown failure";
}

void log_failure_reason(const Context& ctx, std::string_view what, std::string_view reason) {
  ctx.log(kReasonLevel, "Why " + std::string(what) + " failed: " + logged_text(reason));
}

}  // namespace ketrona
