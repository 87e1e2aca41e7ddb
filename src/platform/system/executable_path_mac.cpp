#include <mach-o/dyld.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "platform/system/executable_path.h"

namespace ketrona {

// The path the executable was started by, which may hold symbolic links.
std::filesystem::path executable_path() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // asks for the size only
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    throw std::system_error(std::make_error_code(std::errc::filename_too_long), "executable path");
  }
  path.resize(std::strlen(path.c_str()));
  return std::filesystem::absolute(path);
}

std::filesystem::path resolved_executable_path() {
  const std::string path = executable_path().string();
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) throw std::system_error(errno, std::generic_category(), "executable path " + path);
  return resolved.get();
}

}  // namespace ketrona
