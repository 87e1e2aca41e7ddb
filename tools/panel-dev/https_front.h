#pragma once

#include <ostream>

#include "options.h"

namespace ketrona::panel_dev {

// Makes the certificates and admin token, then serves the panel over HTTPS until SIGINT or SIGTERM.
// Returns the process exit status.
int serve(const Options& options, std::ostream& out);

}  // namespace ketrona::panel_dev
