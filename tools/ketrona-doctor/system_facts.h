#pragma once

#include <string>

namespace ketrona::doctor {

// What the report tells of the desktop the launcher runs on: its name and kind of session, and the
// toolkit's platform there; and the toolkit's version.
std::string desktop_description();
std::string toolkit_version();

}  // namespace ketrona::doctor
