#pragma once

#include <string>

namespace ketrona::doctor {

// Where the launcher's trust comes from on this OS, in a few words, with the build's extra CA file.
std::string trust_sources(const std::string& extra_ca_file);

// What to do about a certificate whose CA is not trusted here, on this OS.
extern const char* const kUntrustedCaHint;

}  // namespace ketrona::doctor
