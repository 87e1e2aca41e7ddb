#include "admin_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "service/login_token.h"

namespace ketrona::panel_dev {

std::filesystem::path admin_token_file(const std::filesystem::path& state_dir) { return state_dir / "admin-token"; }

std::string write_new_admin_token(const std::filesystem::path& state_dir) {
  std::string token = make_login_token();
  const auto file = admin_token_file(state_dir);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + file.string() + ": " + std::generic_category().message(errno));
  // An older file keeps its mode through O_CREAT; the token must not be readable by others.
  const bool written =
      ::fchmod(fd, 0600) == 0 && ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  const int saved_errno = errno;
  ::close(fd);
  if (!written)
    throw std::runtime_error("cannot write " + file.string() + ": " + std::generic_category().message(saved_errno));
  return token;
}

std::string read_admin_token(const std::filesystem::path& state_dir) {
  const auto file = admin_token_file(state_dir);
  std::ifstream in(file);
  std::string token;
  if (!std::getline(in, token) || token.empty()) {
    throw std::runtime_error("no admin token in " + file.string() + ": is panel-dev running with this --state-dir?");
  }
  return token;
}

}  // namespace ketrona::panel_dev
