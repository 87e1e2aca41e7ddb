#include "platform/system/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include "support/file_modes.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::permission_bits;
using testing::read_file;
using testing::ScopedUmask;
using testing::TempDir;

void put(const std::filesystem::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Whatever stands at the name, a file or a link (to a file or to nowhere), is left as it is and
// nothing is written through it.
TEST(CreateNewFile, RefusesAnythingAtTheNameAndFollowsNoLink) {
  TempDir dir;
  const auto target = dir.path() / "target";
  put(target, "kept");
  const struct {
    const char* what;
    std::filesystem::path points_to;  // empty: a plain file stands at the name
  } cases[] = {
      {"a file", {}},
      {"a link to a file", target},
      {"a link to nowhere", dir.path() / "nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto name = dir.path() / "name";
    std::filesystem::remove(name);
    if (c.points_to.empty()) {
      put(name, "kept");
    } else {
      std::filesystem::create_symlink(c.points_to, name);
    }
    errno = 0;
    EXPECT_EQ(create_new_file(name, 0666), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    if (c.points_to.empty()) {
      EXPECT_EQ(read_file(name), "kept");
    }
  }
}

TEST(CreateNewFile, OpensANewFileWithTheModeLessTheUmaskClosedOnExec) {
  TempDir dir;
  const auto file = dir.path() / "new";
  const int fd = [&] {
    const ScopedUmask umask(022);
    return create_new_file(file, 0640);
  }();
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(write_all(fd, "image"));
  EXPECT_TRUE(close_file(fd));
  EXPECT_EQ(permission_bits(file), "0640");
  EXPECT_EQ(read_file(file), "image");
}

// The user's own directory or file loses what group and others may do; the user's own bits stay.
// Nothing is followed: a link at the name leaves both the link and its target as they are.
TEST(RestrictToOwner, TakesOnlyFromTheUsersOwnDirectoryOrFileItself) {
  enum class Kind { kDirectory, kFile, kLinkToFile, kNamedPipe };
  const struct {
    const char* what;
    Kind kind;
    mode_t mode;
    const char* expected;  // of the name, or for a link of its target
  } cases[] = {
      {"a directory", Kind::kDirectory, 0755, "0700"},  {"a file", Kind::kFile, 0644, "0600"},
      {"a read-only file", Kind::kFile, 0444, "0400"},  {"a link to a file", Kind::kLinkToFile, 0644, "0644"},
      {"a named pipe", Kind::kNamedPipe, 0644, "0644"},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto name = dir.path() / ("name" + std::to_string(++n));
    const auto target = dir.path() / ("target" + std::to_string(n));
    switch (c.kind) {
      case Kind::kDirectory: std::filesystem::create_directory(name); break;
      case Kind::kFile: put(name, "x"); break;
      case Kind::kLinkToFile:
        put(target, "x");
        std::filesystem::create_symlink(target, name);
        break;
      case Kind::kNamedPipe: ASSERT_EQ(::mkfifo(name.c_str(), c.mode), 0); break;
    }
    const auto looked_at = c.kind == Kind::kLinkToFile ? target : name;
    ASSERT_EQ(::chmod(looked_at.c_str(), c.mode), 0);

    restrict_to_owner(name);
    EXPECT_EQ(permission_bits(looked_at), c.expected);
    if (c.kind == Kind::kLinkToFile) {
      EXPECT_TRUE(std::filesystem::is_symlink(name));
    }
  }
}

TEST(RestrictToOwner, LeavesAnotherUsersDirectoryAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  TempDir dir;
  const auto theirs = dir.path() / "theirs";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);

  restrict_to_owner(theirs);
  EXPECT_EQ(permission_bits(theirs), "0755");
}

// A file size limit stands in for a full disk: the system writes what fits of the second record and
// refuses the rest. The piece is taken back, so the record written once there is room follows the
// first one whole instead of being glued to a fragment.
TEST(AppendWholeRecord, TakesBackARecordThatDoesNotFitWhole) {
  TempDir dir;
  const auto file = dir.path() / "log";
  const std::string first(60, 'a');
  const std::string second(60, 'b');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Limited in a child of its own, so that the test's own output is never cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const bool first_whole = append_whole_record(file, first, 0666);
    const bool second_whole = append_whole_record(file, second, 0666);
    ::_exit(first_whole && !second_whole ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the first record was refused or the second reported whole";
  EXPECT_EQ(read_file(file), first);

  EXPECT_TRUE(append_whole_record(file, "c\n", 0666));
  EXPECT_EQ(read_file(file), first + "c\n");
}

// One step: a reader that opened the old file keeps reading it whole, while the name shows the new
// one; nothing is copied over the old file's bytes.
TEST(ReplaceFile, PutsTheNewFileUnderTheNameInOneStep) {
  TempDir dir;
  const auto from = dir.path() / "image.part";
  const auto to = dir.path() / "image";
  put(to, "earlier image");
  put(from, "new");
  std::ifstream earlier_reader(to, std::ios::binary);

  ASSERT_TRUE(replace_file(from, to));
  EXPECT_EQ(read_file(to), "new");
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier_reader), {}), "earlier image");

  errno = 0;
  EXPECT_FALSE(replace_file(from, to));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(read_file(to), "new");
}

}  // namespace
}  // namespace ketrona
