#include "desktop/desktop_user.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "desktop/tray_x_session.h"
#include "support/process_runner.h"

namespace ketrona::testing {
namespace {

constexpr int kUseraddNameTaken = 9;  // another test made it a moment ago

struct Account {
  uid_t uid;
  gid_t gid;
};

std::optional<Account> account_of(const char* name) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return Account{entry.pw_uid, entry.pw_gid};
}

void make_system_user(const char* name) {
  const std::string useradd = installed("useradd").empty() ? "/usr/sbin/useradd" : installed("useradd");
  ProcessResult made;
  for (int attempt = 0; attempt < 20; ++attempt) {
    made = run_program({useradd, "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", "--comment", "Ketrona end-to-end tests", name},
                       {}, 30s);
    if (made.exit_code == 0 || made.exit_code == kUseraddNameTaken) return;
    // Parallel tests may hold the password file's lock for a moment.
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("useradd " + std::string(name) + " failed: " + made.err);
}

}  // namespace

const DesktopUser& DesktopUser::get() {
  static const DesktopUser user = [] {
    DesktopUser u;
    u.uid_ = ::getuid();
    u.gid_ = ::getgid();
    if (::geteuid() != 0) return u;
    if (!account_of(kName)) make_system_user(kName);
    const auto account = account_of(kName);
    if (!account) throw std::runtime_error(std::string("no user ") + kName);
    u.other_ = true;
    u.uid_ = account->uid;
    u.gid_ = account->gid;
    return u;
  }();
  return user;
}

std::vector<std::string> DesktopUser::command(const std::map<std::string, std::string>& env,
                                              const std::vector<std::string>& command) const {
  std::vector<std::string> argv;
  if (other_) {
    // setpriv changes the ids and executes the command in place: the test's child is the program itself.
    argv = {installed("setpriv"), "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups", "--"};
  }
  argv.insert(argv.end(), {installed("env"), "-i"});
  for (const auto& [name, value] : env) argv.push_back(std::string(name).append("=").append(value));
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

void DesktopUser::hand_over(const std::filesystem::path& path) const {
  if (!other_) return;
  const auto give = [&](const std::filesystem::path& p) {
    if (::lchown(p.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand over " + p.string());
  };
  give(path);
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

}  // namespace ketrona::testing
