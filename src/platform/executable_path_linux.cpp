#include "platform/executable_path.h"

namespace ketrona {

std::filesystem::path executable_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace ketrona
