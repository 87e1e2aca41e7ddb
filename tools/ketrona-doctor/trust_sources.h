#pragma once

#include <string>

namespace ketrona::doctor {

// Where the launcher's trust comes from on this OS, beside the build's extra CA file, in a few words.
std::string os_trust_sources();

// What to do about a certificate whose CA is not trusted here, on this OS.
extern const char* const kUntrustedCaHint;

}  // namespace ketrona::doctor
