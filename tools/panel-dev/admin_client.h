#pragma once

#include <ostream>

#include "options.h"

namespace ketrona::panel_dev {

// Runs one of the admin subcommands against a running panel-dev; prints its answer on out.
// Returns the process exit status.
int run_admin_command(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace ketrona::panel_dev
