#pragma once
// A tiny file system of the test's own (tmpfs), to fill up or to make read-only. It is mounted in a
// mount namespace private to the test process, so it vanishes with the process whatever happens, and
// children started afterwards see it too. Where mounting is not allowed, or the system has no mount
// namespaces (they are Linux's), the test skips.

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace ketrona::testing {

class SmallFilesystem {
 public:
  // Mounts a tmpfs of `bytes` at `where` (created if missing). On failure, why() tells the reason.
  SmallFilesystem(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    std::filesystem::create_directories(where);
#ifdef __linux__
    // Threads started from here on share the namespace; earlier ones keep the old one, which is why
    // a test makes its file system before starting any server.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("no private mount namespace: ") + std::generic_category().message(errno);
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::generic_category().message(errno);
      return;
    }
    mounted_ = true;
#else
    static_cast<void>(bytes);
    why_ = "no mount namespace of the test's own on this system";
#endif
  }
  ~SmallFilesystem() {
#ifdef __linux__
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
#endif
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  // Empty when the file system is in place.
  [[nodiscard]] const std::string& why() const { return why_; }

  // Writes `file` until the file system has no room left.
  void fill_with(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
  }

  void make_read_only() {
#ifdef __linux__
    if (::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      why_ = std::string("cannot remount read-only: ") + std::generic_category().message(errno);
    }
#endif
  }

 private:
  std::filesystem::path where_;
  [[maybe_unused]] bool mounted_ = false;  // read on Linux only
  std::string why_;
};

}  // namespace ketrona::testing
