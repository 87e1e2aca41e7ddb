// The update check against a local HTTPS panel service: the downloads query, the image download and
// what each outcome leaves in the log, in the data directory and in pending_update.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <future>

#include "integration/update/update_service.h"
#include "support/file_modes.h"
#include "update/installer_handoff.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::kAvailable;
using testing::kDownloaded;
using testing::kFailed;
using testing::kQuick;
using testing::read_file;
using testing::TestLauncher;
using testing::tree;
using testing::UpdateService;
using testing::why_failed;
using UpdateCheck = testing::UpdateCheckTest;

const std::string kGzippedImageContent =
    "KetRona update image, gzip-coded on the wire. KetRona update image, gzip-coded on the wire.\n";

TEST_F(UpdateCheck, DownloadsQueryThatFailsEndsTheCheck) {
  const struct {
    int status;
    std::string body;
    std::vector<std::string> log;
  } cases[] = {
      {404, R"({"version": "9", "mac": "/images/k.dmg"})", {}},
      {500, R"({"version": "9", "mac": "/images/k.dmg"})", {}},
      {200,
       "<html>not json</html>",
       {kFailed, why_failed("[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
                            "parsing value - invalid literal; last read: '<'")}},
      {200, R"(["9", "/images/k.dmg"])", {kFailed, why_failed("downloads answer is not an object")}},
  };
  for (const auto& c : cases) {
    service.answer_downloads(c.body, c.status);
    check();
    EXPECT_EQ(new_log_lines(), c.log) << c.status << ' ' << c.body;
  }
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(pending());
}

// The log says only the class and libcurl's text for the code, which can carry neither a host nor
// credentials (libcurl's own account would name the host and port).
TEST(UpdateCheckOffline, UnreachableServiceIsAFailureWhoseReasonNamesNoHost) {
  TestLauncher launcher(testing::TestLauncherOptions{.server_url = "https://localhost:9"});  // nothing listens

  EXPECT_FALSE(check_update(launcher.ctx, kQuick));

  EXPECT_EQ(launcher.log_lines(),
            (std::vector<std::string>{kFailed, why_failed("connection failure: Couldn't connect to server")}));
  EXPECT_FALSE(launcher.state.pending_update.load());
}

TEST_F(UpdateCheck, NoNewerVersionOrNoImageEndsQuietly) {
  const auto home_before = tree(launcher.home.path());
  for (const std::string body : {
           R"({"version": "2.0.2", "mac": "/images/k.dmg"})", R"({"version": "2.0.3-beta", "mac": "/images/k.dmg"})",
           R"({"version": "v3.0", "mac": "/images/k.dmg"})", R"({"version": 2, "mac": "/images/k.dmg"})",
           R"({"mac": "/images/k.dmg"})", R"({"version": "", "mac": "/images/k.dmg"})", R"({"version": "3"})",
           R"({"version": "3", "mac": ""})", R"({"version": "3", "mac": null})",
           R"({"version": "3", "linux": "/images/k.dmg"})",
           R"({"version": "2.0.2", "mac": 5})",  // not looked at unless the version is newer
       }) {
    service.answer_downloads(body);
    check();
  }
  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{});
  EXPECT_EQ(tree(launcher.home.path()), home_before);
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(pending());
}

TEST_F(UpdateCheck, NewerVersionIsDownloadedToItsFileInBaseAndPublished) {
  const std::string here = service.server.url();
  const struct {
    std::string version_json, image_json, file, content;
  } cases[] = {
      {R"("2.0.10")", R"("/images/k.dmg")", "KetRona_2.0.10.dmg", "the image of version k"},
      {R"("2.0.2.0")", R"("/images/k.dmg")", "KetRona_2.0.2.0.dmg", "the image of version k"},
      {"3", '"' + here + R"(/images/k.dmg")", "KetRona_3.dmg", "the image of version k"},
      {"2.10", R"("/images/k.dmg")", "KetRona_2.10.dmg", "the image of version k"},
      {R"(" 2.1 ")", R"("/images/empty.dmg")", "KetRona_ 2.1 .dmg", ""},
      {R"("4")", R"("/moved.dmg")", "KetRona_4.dmg", "the image of version k"},
      {R"("5")", R"("/gzipped/k.dmg")", "KetRona_5.dmg", kGzippedImageContent},
  };
  service.add_image("empty.dmg", "");
  service.add_gzipped_image("k.dmg", kGzippedImageContent);
  std::vector<std::string> expected_log;
  std::set<std::filesystem::path> expected_files;
  for (const auto& c : cases) {
    service.answer_downloads(R"({"version": )" + c.version_json + R"(, "mac": )" + c.image_json + "}");
    check();
    const auto text = c.file.substr(8, c.file.size() - 12);
    expected_log.insert(expected_log.end(), {kAvailable + text, kDownloaded});
    expected_files.insert(in_base(c.file));
    EXPECT_EQ(read_file(in_base(c.file)), c.content) << c.file;
    EXPECT_EQ(pending(), in_base(c.file).string());
  }
  EXPECT_EQ(launcher.log_lines(), expected_log);
  EXPECT_TRUE(std::filesystem::path(*pending()).is_absolute());
  EXPECT_EQ(images(), expected_files);  // no temporary file stays behind a complete download
}

TEST_F(UpdateCheck, TheImageIsTheUsersAlone) {
  const testing::ScopedUmask umask(022);
  EXPECT_EQ(testing::permission_bits(version_3_pending()), "0600");
}

TEST_F(UpdateCheck, SameVersionTwiceOverwritesTheSameFile) {
  service.answer_downloads(R"({"version": "3.1", "mac": "/images/k.dmg"})");
  check();
  service.add_image("k.dmg", "second");
  check();
  EXPECT_EQ(read_file(in_base("KetRona_3.1.dmg")), "second");
  EXPECT_EQ(pending(), in_base("KetRona_3.1.dmg").string());
  EXPECT_EQ(launcher.log_lines(),
            (std::vector<std::string>{kAvailable + "3.1", kDownloaded, kAvailable + "3.1", kDownloaded}));
}

// A service can offer a version of 100 kB: the log keeps its first 220 characters, each whole.
TEST_F(UpdateCheck, TheOfferedVersionIsLoggedCutToWholeCharacters) {
  const std::string head = "3." + std::string(217, '0') + "\u00e9";  // 220 characters, the last two bytes long
  service.answer_downloads(R"({"version": ")" + head + std::string(100 * 1024, '9') + R"(", "mac": "/images/k.dmg"})");
  check();
  // So long a name cannot be made: the check fails without a word of the rest of the version.
  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + head, kFailed,
                                                            why_failed("cannot create the update image file: File "
                                                                       "name too long")}));
}

TEST_F(UpdateCheck, ImageAddressThatIsNoTextOrNoHttpsUrlFailsWithoutARequest) {
  const struct {
    std::string image_json;
    std::vector<std::string> log;
  } cases[] = {
      {"5", {kFailed, why_failed("image address is not text")}},
      {"true", {kFailed, why_failed("image address is not text")}},
      {R"(["/images/k.dmg"])", {kFailed, why_failed("image address is not text")}},
      {R"("images/k.dmg")", {kAvailable + "3", kFailed, why_failed("transfer failure: Unsupported protocol")}},
      {R"("file:///etc/passwd")", {kAvailable + "3", kFailed, why_failed("transfer failure: Unsupported protocol")}},
      {'"' + service.server.url().replace(0, 5, "http") + R"(/images/k.dmg")",
       {kAvailable + "3", kFailed, why_failed("transfer failure: Unsupported protocol")}},
  };
  for (const auto& c : cases) {
    service.answer_downloads(R"({"version": "3", "mac": )" + c.image_json + "}");
    check();
    EXPECT_EQ(new_log_lines(), c.log) << c.image_json;
  }
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(std::filesystem::exists(in_base("KetRona_3.dmg")));
}

TEST_F(UpdateCheck, ImageRefusedOrMissingLeavesOnlyTheAnnouncement) {
  launcher.state.pending_update.store("/earlier/KetRona_2.5.dmg");
  for (const std::string image : {"/forbidden.dmg", "/images/nothing.dmg"}) {
    service.answer_downloads(R"({"version": "3", "mac": ")" + image + R"("})");
    check();
  }
  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + "3", kAvailable + "3"}));
  EXPECT_EQ(images(), std::set<std::filesystem::path>{});
  EXPECT_EQ(pending(), "/earlier/KetRona_2.5.dmg");
}

TEST_F(UpdateCheck, BrokenTransferLeavesItsTemporaryFileAndTheEarlierImageOfTheSameVersionWhole) {
  const auto image = version_3_pending();
  const auto temporary = in_base("KetRona_3.dmg.part");

  // The same version again, cut off half-way: the image already pending is not touched.
  service.answer_downloads(R"({"version": "3", "mac": "/cut.dmg"})");
  check();
  EXPECT_EQ(read_file(image), "the image of version k");
  EXPECT_EQ(read_file(temporary), std::string(UpdateService::kCutAfter, 'c'));
  EXPECT_EQ(pending(), image.string());

  // The next try replaces what the broken one left.
  service.add_image("k.dmg", "the image of version k, again");
  service.answer_downloads(R"({"version": "3", "mac": "/images/k.dmg"})");
  check();
  EXPECT_EQ(read_file(image), "the image of version k, again");
  EXPECT_EQ(images(), std::set<std::filesystem::path>{image});
  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + "3", kDownloaded, kAvailable + "3", kFailed,
                                                            why_failed("transfer failure: Transferred a partial file"),
                                                            kAvailable + "3", kDownloaded}));
}

TEST_F(UpdateCheck, LinksAtTheTemporaryOrTheFinalNameAreReplacedNeverWrittenThrough) {
  const testing::TempDir elsewhere;
  const auto planted = [&](const std::string& name) {
    auto target = elsewhere.path() / name;
    std::ofstream(target) << "not the launcher's";
    std::filesystem::create_symlink(target, in_base(name));
    return target;
  };
  const auto temporary_target = planted("KetRona_3.dmg.part");
  const auto final_target = planted("KetRona_3.dmg");

  service.answer_downloads(R"({"version": "3", "mac": "/images/k.dmg"})");
  check();

  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + "3", kDownloaded}));
  EXPECT_EQ(read_file(temporary_target), "not the launcher's");
  EXPECT_EQ(read_file(final_target), "not the launcher's");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(in_base("KetRona_3.dmg"))));
  EXPECT_EQ(read_file(in_base("KetRona_3.dmg")), "the image of version k");
  EXPECT_EQ(images(), std::set<std::filesystem::path>{in_base("KetRona_3.dmg")});
}

TEST_F(UpdateCheck, AnImageOverTheCapIsRefusedAndRemoved) {
  constexpr std::size_t kCap = 64 * 1024;
  service.add_image("cap.dmg", std::string(kCap, 'x'));
  service.add_image("over.dmg", std::string(kCap + 1, 'x'));
  service.add_gzipped_image("expanding.dmg", std::string(16 * kCap, '\0'));  // about 1 KiB on the wire
  const struct {
    std::string image;
    bool kept;
  } cases[] = {
      {"/images/cap.dmg", true},
      {"/images/over.dmg", false},
      {"/gzipped/expanding.dmg", false},
      {"/endless.dmg", false},
  };
  const auto image = in_base("KetRona_3.dmg");
  for (const auto& c : cases) {
    launcher.state.pending_update.store("/earlier/KetRona_2.5.dmg");
    service.answer_downloads(R"({"version": "3", "mac": ")" + c.image + R"("})");
    check({.query = 5s, .image = 5s, .max_image_bytes = kCap});
    const std::vector<std::string> refused{kAvailable + "3", kFailed,
                                           why_failed("update image larger than 65536 bytes")};
    const std::vector<std::string> kept{kAvailable + "3", kDownloaded};
    EXPECT_EQ(new_log_lines(), c.kept ? kept : refused) << c.image;
    EXPECT_EQ(pending(), c.kept ? image.string() : "/earlier/KetRona_2.5.dmg") << c.image;
    EXPECT_EQ(images(), c.kept ? std::set<std::filesystem::path>{image} : std::set<std::filesystem::path>{}) << c.image;
    std::filesystem::remove(image);
  }
}

TEST_F(UpdateCheck, TheHandOffDuringADownloadOfTheSameVersionOpensTheEarlierWholeImage) {
  const auto image = version_3_pending();
  const auto temporary = in_base("KetRona_3.dmg.part");

  // "Check for updates" fetches the same version again; the user quits while it is half-way.
  service.answer_downloads(R"({"version": "3", "mac": "/gated.dmg"})");
  std::thread manual_check([this] { check(); });
  const auto written = [&] {
    std::error_code none_yet;
    const auto size = std::filesystem::file_size(temporary, none_yet);
    return none_yet ? 0 : size;
  };
  for (int i = 0; i < 400 && written() < UpdateService::kGatedHalf; ++i) std::this_thread::sleep_for(50ms);
  const bool halfway = written() == UpdateService::kGatedHalf;
  auto handed_over = std::async(std::launch::async, [&] {
    run_pending_update(launcher.ctx);
    return read_file(image);
  });
  const bool handed_over_at_once = handed_over.wait_for(10s) == std::future_status::ready;
  service.open_gate();
  manual_check.join();

  ASSERT_TRUE(halfway) << "the second download never got half-way";
  ASSERT_TRUE(handed_over_at_once) << "the hand-off waited for the check";
  EXPECT_EQ(handed_over.get(), "the image of version k");
  EXPECT_EQ(launcher.spawner.argvs(),
            (std::vector<std::vector<std::string>>{{launcher.profile.open_tool, image.string()}}));
  EXPECT_EQ(read_file(image), std::string(2 * UpdateService::kGatedHalf, 'n'));
  EXPECT_EQ(pending(), image.string());
}

TEST_F(UpdateCheck, VersionThatWouldNameAnotherFileWritesNothingAnywhere) {
  const auto home_before = tree(launcher.home.path());
  const struct {
    std::string version_json, logged;
  } cases[] = {
      {R"("3.0/x")", "3.0/x"},
      {R"("3.0/../../../../escaped")", "3.0/../../../../escaped"},
      {R"("3.9\u0000x")", std::string("3.9\0x", 5)},  // a C path would end at the NUL: KetRona_3.9
  };
  std::vector<std::string> expected_log;
  for (const auto& c : cases) {
    service.answer_downloads(R"({"version": )" + c.version_json + R"(, "mac": "/images/k.dmg"})");
    check();
    expected_log.insert(expected_log.end(),
                        {kAvailable + c.logged, kFailed, why_failed("image file name is not a plain file name")});
  }
  EXPECT_EQ(service.image_requests, 3);  // the image is asked for, then has nowhere to go
  EXPECT_EQ(launcher.log_lines(), expected_log);
  auto home_after = tree(launcher.home.path());
  home_after.erase(launcher.settings.log_file);
  EXPECT_EQ(home_after, home_before);
  EXPECT_FALSE(pending());
}

class LinuxUpdateCheck : public UpdateCheck {
 protected:
  LinuxUpdateCheck() : UpdateCheck(linux_profile()) {}
};

TEST_F(LinuxUpdateCheck, ReadsTheLinuxMemberAndNamesTheFileDeb) {
  service.add_image("k.deb", "debian package");
  service.answer_downloads(R"({"version": "3.0", "mac": "/images/k.dmg", "linux": "/images/k.deb"})");
  check();
  EXPECT_EQ(read_file(in_base("KetRona_3.0.deb")), "debian package");
  EXPECT_EQ(pending(), in_base("KetRona_3.0.deb").string());
  EXPECT_FALSE(std::filesystem::exists(in_base("KetRona_3.0.dmg")));
}

}  // namespace
}  // namespace ketrona
