#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace ketrona::doctor {

struct ArchiveMember {
  std::string name;  // a relative path of at most 100 bytes
  std::string content;
};

// Writes the members as a POSIX tar archive (ustar), compressed with gzip, to the open descriptor
// `fd`, which stays open. Each is a regular file of mode 0600 dated `mtime`, owned by uid and gid 0
// with no names: nothing of the user's account goes into the archive. Throws std::runtime_error with
// the reason when it cannot be written whole.
void write_tar_gz(int fd, const std::vector<ArchiveMember>& members, std::time_t mtime);

}  // namespace ketrona::doctor
