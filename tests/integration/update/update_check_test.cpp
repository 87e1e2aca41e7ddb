// The update check against a local HTTPS panel service: the downloads query, the image download and
// what each outcome leaves in the log, in the data directory and in pending_update.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <future>

#include "integration/update/update_service.h"
#include "support/fake_status_item.h"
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
      {200, "<html>not json</html>", {kFailed}},
      {200, R"(["9", "/images/k.dmg"])", {kFailed}},
  };
  for (const auto& c : cases) {
    service.answer_downloads(c.body, c.status);
    check();
    EXPECT_EQ(new_log_lines(), c.log) << c.status << ' ' << c.body;
  }
  EXPECT_EQ(service.image_requests, 0);
  EXPECT_FALSE(pending());
}

TEST(UpdateCheckOffline, UnreachableServiceIsAFailure) {
  TestLauncher launcher;  // its service address has no listener
  check_update(launcher.ctx, kQuick);
  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>{kFailed});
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

TEST_F(UpdateCheck, ImageAddressThatIsNoTextOrNoHttpsUrlFailsWithoutARequest) {
  const struct {
    std::string image_json;
    std::vector<std::string> log;
  } cases[] = {
      {"5", {kFailed}},
      {"true", {kFailed}},
      {R"(["/images/k.dmg"])", {kFailed}},
      {R"("images/k.dmg")", {kAvailable + "3", kFailed}},
      {R"("file:///etc/passwd")", {kAvailable + "3", kFailed}},
      {'"' + service.server.url().replace(0, 5, "http") + R"(/images/k.dmg")", {kAvailable + "3", kFailed}},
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
    EXPECT_EQ(new_log_lines(), (std::vector<std::string>{kAvailable + "3", c.kept ? kDownloaded : kFailed})) << c.image;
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
    expected_log.insert(expected_log.end(), {kAvailable + c.logged, kFailed});
  }
  EXPECT_EQ(service.image_requests, 3);  // the image is asked for, then has nowhere to go
  EXPECT_EQ(launcher.log_lines(), expected_log);
  auto home_after = tree(launcher.home.path());
  home_after.erase(launcher.settings.log_file);
  EXPECT_EQ(home_after, home_before);
  EXPECT_FALSE(pending());
}

TEST_F(UpdateCheck, OverlappingChecksTakeTurnsAndLeaveOneWholeFile) {
  service.answer_downloads(R"({"version": "3", "mac": "/slow.dmg"})");
  std::thread other([this] { check(); });
  check();
  other.join();
  EXPECT_EQ(service.image_requests, 2);
  EXPECT_EQ(service.most_slow_transfers_at_once, 1);
  const std::string image = read_file(in_base("KetRona_3.dmg"));
  ASSERT_EQ(image.size(), UpdateService::kSlowPieces * 1000);
  for (std::size_t i = 0; i < image.size(); i += 1000) EXPECT_EQ(image[i], 'a' + i / 1000 % 26);
  EXPECT_EQ(launcher.log_lines(),
            (std::vector<std::string>{kAvailable + "3", kDownloaded, kAvailable + "3", kDownloaded}));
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

const testing::FakeStatusItem::Notification kDownloadedNotice{"An update was downloaded and will open when you exit.",
                                                              "Ketrona Update"};
const testing::FakeStatusItem::Notification kLatestNotice{"You are on the latest version.", "Ketrona"};

// The sizes of the files in the data directory at the moment of each notification.
using FileSizes = std::map<std::filesystem::path, std::uintmax_t>;

std::shared_ptr<testing::FakeStatusItem> tray_seeing(const std::filesystem::path& base,
                                                     std::vector<FileSizes>& sizes_when_shown) {
  auto item = std::make_shared<testing::FakeStatusItem>();
  item->on_notify = [base, &sizes_when_shown](const testing::FakeStatusItem::Notification&) {
    FileSizes sizes;
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
      if (entry.is_regular_file()) sizes[entry.path()] = entry.file_size();
    }
    sizes_when_shown.push_back(std::move(sizes));
  };
  return item;
}

class ManualUpdateCheck : public UpdateCheck {
 protected:
  ManualUpdateCheck() : tray(tray_seeing(launcher.settings.data_directory, sizes_when_shown)) {
    launcher.state.tray.store(tray);
  }

  std::vector<FileSizes> sizes_when_shown;  // written by the check's thread before each notification
  std::shared_ptr<testing::FakeStatusItem> tray;
};

TEST_F(ManualUpdateCheck, NotifiesOnlyOnceTheWholeImageIsInBase) {
  service.answer_downloads(R"({"version": "3", "mac": "/slow.dmg"})");
  check_update_and_notify(launcher.ctx, kQuick);

  const auto shown = tray->wait_for_notifications(1, 20s);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], kDownloadedNotice);
  EXPECT_EQ(sizes_when_shown.at(0).at(in_base("KetRona_3.dmg")), UpdateService::kSlowPieces * 1000);
}

TEST_F(ManualUpdateCheck, OutcomeRestsOnWhetherAnImageIsPendingAlone) {
  service.answer_downloads("{}", 503);
  check_update_and_notify(launcher.ctx, kQuick);
  launcher.state.pending_update.store(
      (launcher.settings.data_directory / "KetRona_2.9.dmg").string());  // from start-up
  check_update_and_notify(launcher.ctx, kQuick);

  EXPECT_EQ(tray->wait_for_notifications(2, 20s), (std::vector{kLatestNotice, kDownloadedNotice}));
}

TEST(ManualUpdateCheckOffline, EachUseChecksOnItsOwnThreadAndNotifies) {
  TestLauncher launcher;  // its service address has no listener
  const auto tray = std::make_shared<testing::FakeStatusItem>();
  launcher.state.tray.store(tray);

  do_update(launcher.ctx);
  do_update(launcher.ctx);

  EXPECT_EQ(tray->wait_for_notifications(2, 20s), (std::vector{kLatestNotice, kLatestNotice}));
  EXPECT_EQ(launcher.log_lines(), std::vector<std::string>(2, kFailed));
}

}  // namespace
}  // namespace ketrona
