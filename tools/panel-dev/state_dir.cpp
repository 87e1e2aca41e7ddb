/*
 * Creates the state directory owner-only when it is missing, then checks its owner and write bits,
 * throwing std::runtime_error with the directory and the reason.
 */
#include "state_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ketrona::panel_dev {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& dir, const std::string& why) {
  throw std::runtime_error("refusing the state directory " + dir.string() + ": " + why);
}

}  // namespace

void prepare_state_dir(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path());
  // An existing directory (EEXIST) keeps its own mode, so only the check below decides whether it
  // is accepted.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) refuse(dir, std::generic_category().message(errno));
  check_state_dir(dir);
}

void check_state_dir(const std::filesystem::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) refuse(dir, std::generic_category().message(errno));
  if (!S_ISDIR(info.st_mode)) refuse(dir, "not a directory");
  if (info.st_uid != ::geteuid()) refuse(dir, "it belongs to another user");
  // Read and search bits for others, as in 0711 or 0755, still pass.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) refuse(dir, "its group or others may write to it");
}

}  // namespace ketrona::panel_dev
