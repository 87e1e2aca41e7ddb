// Prints the entry texts of a scrambled launcher log, one per line.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "build_config.h"
#include "core/settings.h"
#include "log_printer.h"
#include "platform/os/os_profile.h"

namespace {

constexpr const char* kUsage =
    "usage: ketrona-log [--follow] [FILE]\n"
    "Prints the entries of a Ketrona launcher log (default: this user's log file).\n"
    "  -f, --follow   keep reading as records are appended\n";

std::filesystem::path default_log_file() {
  const auto dirs = ketrona::host_profile().data_dirs(ketrona::read_user_environment());
  return ketrona::data_directory_in_use(dirs) / ketrona::kLogFileName;
}

}  // namespace

int main(int argc, char** argv) {
  bool follow = false;
  std::filesystem::path file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0 || std::strcmp(argv[i], "--follow") == 0) {
      follow = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::cout << kUsage;
      return 0;
    } else if (file.empty() && argv[i][0] != '-') {
      file = argv[i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (file.empty()) file = default_log_file();

  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "ketrona-log: cannot open " << file << '\n';
    return 1;
  }
  ketrona::LogPrinter printer(ketrona::parse_log_key(ketrona::build::kLogKeyHex), std::cout, std::cerr);
  printer.read_from(in);
  if (follow) {
    for (;;) {  // until the user interrupts it
      std::cout.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      printer.read_from(in);
    }
  }
  printer.finish();
  return 0;
}
