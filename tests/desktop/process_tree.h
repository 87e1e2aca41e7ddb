#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ketrona::testing {

// What /proc tells about the processes a test started and those they started in turn. A process that
// has ended but not been reaped yet (its parent may be gone) counts as ended.

[[nodiscard]] bool running(pid_t pid);
// The running children of `parent`.
[[nodiscard]] std::vector<pid_t> children_of(pid_t parent);
// The running children of `ancestor`, their children, and so on.
[[nodiscard]] std::vector<pid_t> descendants_of(pid_t ancestor);
// The running members of the process group `group`.
[[nodiscard]] std::vector<pid_t> group_members(pid_t group);
// The arguments of a running process, or none.
[[nodiscard]] std::vector<std::string> arguments_of(pid_t pid);

}  // namespace ketrona::testing
