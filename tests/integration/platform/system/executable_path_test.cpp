#include "platform/system/executable_path.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/os/os_profile.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kProgram = std::filesystem::path(KETRONA_TEST_BINARY_DIR) / "tests" / "executable-paths";

struct PrintedPaths {
  std::filesystem::path started, resolved;
};

PrintedPaths paths_printed_by(const std::filesystem::path& program) {
  const auto result = testing::run_program({program.string()}, {}, 30s);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(result.out);
  std::string started, resolved;
  std::getline(lines, started);
  std::getline(lines, resolved);
  return {started, resolved};
}

// A bundle reached through links, as a user may keep one: Apps -> real, and the executable in the
// bundle a link to the test program.
TEST(ExecutablePath, KeepsTheLinksItWasStartedThroughOrResolvesThemAll) {
  testing::TempDir dir;
  const auto real = dir.path() / "real";
  std::filesystem::create_directories(real / "Ketrona.app" / "Contents" / "MacOS");
  std::filesystem::create_directory_symlink(real, dir.path() / "Apps");
  std::filesystem::create_symlink(kProgram, real / "Ketrona.app" / "Contents" / "MacOS" / "Ketrona");
  const auto started = dir.path() / "Apps" / "Ketrona.app" / "Contents" / "MacOS" / "Ketrona";

  const PrintedPaths printed = paths_printed_by(started);
  EXPECT_EQ(printed.started, started);
  EXPECT_EQ(printed.resolved, std::filesystem::canonical(kProgram));
  // The login item starts the bundle the user started, not the build tree the links lead to.
  EXPECT_EQ(macos_profile().relaunch_path({}, printed.started), dir.path() / "Apps" / "Ketrona.app");

  const PrintedPaths direct = paths_printed_by(std::filesystem::canonical(kProgram));
  EXPECT_EQ(direct.started, std::filesystem::canonical(kProgram));
  EXPECT_EQ(direct.resolved, std::filesystem::canonical(kProgram));
}

}  // namespace
}  // namespace ketrona
