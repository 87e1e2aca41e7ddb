#include <fstream>
#include <string>

#include "platform/os/os_release.h"

namespace ketrona {
namespace {

// PRETTY_NAME of os-release(5): a shell-style assignment, its value perhaps quoted.
std::string pretty_name() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      std::string plain;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        plain += value[i];
      }
      return plain;
    }
  }
  return "Linux";
}

}  // namespace

std::string os_release() noexcept {
  try {
    return pretty_name();
  } catch (...) {
    return "Linux";
  }
}

}  // namespace ketrona
