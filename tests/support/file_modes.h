#pragma once
// Permission bits as tests see them, and the file-creation mask they are made under.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace ketrona::testing {

// The process's file-creation mask set to `mask` for the object's life, then put back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t earlier_;
};

// The permission bits of the name itself (a link's own, not its target's) in octal, as in "0755";
// throws std::system_error.
std::string permission_bits(const std::filesystem::path& path);

}  // namespace ketrona::testing
