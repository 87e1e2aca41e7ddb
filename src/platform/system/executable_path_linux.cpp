#include <sys/auxv.h>

#include "platform/system/executable_path.h"

namespace ketrona {

// The kernel keeps the file name that execve was given; /proc/self/exe is already resolved.
std::filesystem::path executable_path() {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the auxiliary vector holds the address as an integer
  const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started_as == nullptr || *started_as == '\0') return resolved_executable_path();
  return std::filesystem::absolute(started_as);
}

std::filesystem::path resolved_executable_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace ketrona
