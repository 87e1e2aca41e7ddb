// panel-dev: the local panel service, and the admin subcommands that drive a running one.
#include <exception>
#include <iostream>
#include <span>

#include "admin_client.h"
#include "https_front.h"
#include "options.h"

int main(int argc, char** argv) {
  using namespace ketrona::panel_dev;
  try {
    const Options options = parse_options(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    switch (options.command) {
      case Command::kHelp: std::cout << usage_text(); return 0;
      case Command::kServe: return serve(options, std::cout);
      default: return run_admin_command(options, std::cout, std::cerr);
    }
  } catch (const UsageError& e) {
    std::cerr << "panel-dev: " << e.what() << "\nTry 'panel-dev --help'.\n";
    return 64;
  } catch (const std::exception& e) {
    std::cerr << "panel-dev: " << e.what() << '\n';
    return 1;
  }
}
