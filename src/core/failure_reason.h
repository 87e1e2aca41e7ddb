#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace ketrona {

struct Context;

// The level of the records that say why a failure record was written: a level of its own, so that the
// records the launcher has always written stay exactly as they were, and a reader can leave these out.
inline constexpr std::string_view kReasonLevel = "DEBUG";

// What the log may say of a failure: an HTTP failure by its class and libcurl's text for its code
// (never a URL, a host or credentials, see HttpError), anything else by its own text. Never a token,
// signature or key: no exception of the launcher carries one.
std::string failure_reason(const std::exception_ptr& failure);

// "Why <what> failed: <reason>" at kReasonLevel, the reason cut as texts from outside are (a parser's
// message may quote the service). Written right after the failure record it explains, and
// self-contained, since another thread's record may come between the two.
void log_failure_reason(const Context& ctx, std::string_view what, std::string_view reason);

}  // namespace ketrona
