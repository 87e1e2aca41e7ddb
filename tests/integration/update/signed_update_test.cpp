// Update images with a release key built in: only an image that key signed for the offered version and
// this platform is put in place, made pending and handed over; without a key the signature member
// changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "base/base64.h"
#include "integration/update/update_service.h"
#include "ketrona-sign/release_key.h"
#include "update/image_signature.h"
#include "update/installer_handoff.h"
#include "update/sha256_stream.h"
#include "update/update_check.h"
#include "update/update_runs.h"

namespace ketrona {
namespace {

using signing::ReleaseKey;
using testing::kAvailable;
using testing::kDownloaded;
using testing::kFailed;
using testing::why_failed;

constexpr const char* kImage = "the image of version k";
constexpr const char* kEarlier = "/earlier/KetRona_2.5.dmg";

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream digest;
  digest.add(bytes);
  return digest.finish_hex();
}

// The signature member's value: `key`'s signature of `image` offered as `version` for `platform`.
std::string signature_of(const ReleaseKey& key, std::string_view image, std::string_view version,
                         std::string_view platform = "mac") {
  return base64_encode(key.sign(image_signature_message(version, platform, sha256_hex(image))));
}

class SignedUpdate : public testing::UpdateCheckTest {
 protected:
  SignedUpdate() {
    launcher.settings.update_public_key = release_key.public_key_base64();
    launcher.state.pending_update.store(kEarlier);
  }

  // Offers version 3 at /images/k.dmg with `extra_members` (a JSON text beginning with ",").
  void offer(const std::string& extra_members, const std::string& version_json = R"("3")") {
    service.answer_downloads(R"({"version": )" + version_json + R"(, "mac": "/images/k.dmg")" + extra_members + "}");
  }
  static std::string member(const std::string& value) { return R"(, "mac_signature": ")" + value + '"'; }

  const ReleaseKey release_key = ReleaseKey::generate();
};

TEST_F(SignedUpdate, ACorrectlySignedImageBecomesPendingAndIsHandedOverAtExit) {
  offer(member(signature_of(release_key, kImage, "3")));
  check();

  const auto image = in_base("KetRona_3.dmg");
  EXPECT_EQ(pending(), image.string());
  EXPECT_EQ(images(), std::set<std::filesystem::path>{image});
  EXPECT_EQ(testing::read_file(image), kImage);

  run_pending_update(launcher.ctx);
  EXPECT_EQ(launcher.spawner.argvs(),
            (std::vector<std::vector<std::string>>{{launcher.profile.open_tool, image.string()}}));
  EXPECT_EQ(launcher.log_lines(),
            (std::vector<std::string>{kAvailable + "3", kDownloaded, "[INFO] Update disk image opened."}));
}

TEST_F(SignedUpdate, TheSignatureCoversTheVersionAsWrittenAndTheImageAsDecoded) {
  const std::string decoded = "an image that travels gzip-coded";
  service.add_gzipped_image("k.dmg", decoded);
  // 2.10 as a JSON number: the version text is "2.10", as the service wrote it.
  service.answer_downloads(R"({"version": 2.10, "mac": "/gzipped/k.dmg", "mac_signature": ")" +
                           signature_of(release_key, decoded, "2.10") + R"("})");
  check();
  EXPECT_EQ(pending(), in_base("KetRona_2.10.dmg").string());
  EXPECT_EQ(testing::read_file(in_base("KetRona_2.10.dmg")), decoded);
  EXPECT_EQ(launcher.log_lines(), (std::vector<std::string>{kAvailable + "2.10", kDownloaded}));
}

TEST_F(SignedUpdate, AnyOtherSignatureLeavesNothingUnderTheFinalNameAndNothingPending) {
  const ReleaseKey other_key = ReleaseKey::generate();
  const std::string right = signature_of(release_key, kImage, "3");
  const auto raw = *base64_decode(right);
  const struct {
    const char* fault;
    std::string members;
    bool image_fetched;  // a signature that cannot be right is refused before the image is fetched
  } cases[] = {
      {"member missing", "", false},
      {"only the other platform's member", R"(, "linux_signature": ")" + right + '"', false},
      {"member not a string", R"(, "mac_signature": 5)", false},
      {"member empty", member(""), false},
      {"not Base64", member(right.substr(0, 40) + "!!!!"), false},
      {"URL-safe Base64", member(base64url_encode_unpadded(raw)), false},
      {"63 bytes", member(base64_encode(raw.substr(0, 63))), false},
      {"65 bytes", member(base64_encode(raw + 'x')), false},
      {"signed for another version", member(signature_of(release_key, kImage, "2.9")), true},
      {"signed for another platform", member(signature_of(release_key, kImage, "3", "linux")), true},
      {"signed over other bytes", member(signature_of(release_key, "another image", "3")), true},
      {"signed by another key", member(signature_of(other_key, kImage, "3")), true},
  };
  const std::string malformed = why_failed("update image signature missing or malformed");
  const std::string not_verified = why_failed("signature does not verify");
  for (const auto& c : cases) {
    const int requests_before = service.image_requests;
    offer(c.members);
    check();
    EXPECT_EQ(new_log_lines(),
              (std::vector<std::string>{kAvailable + "3", kFailed, c.image_fetched ? not_verified : malformed}))
        << c.fault;
    EXPECT_EQ(service.image_requests - requests_before, c.image_fetched ? 1 : 0) << c.fault;
    EXPECT_EQ(images(), std::set<std::filesystem::path>{}) << c.fault;  // nor the temporary file
    EXPECT_EQ(pending(), kEarlier) << c.fault;
  }
  run_pending_update(launcher.ctx);
  EXPECT_TRUE(launcher.spawner.requests().empty());
}

// Each start used to fetch the offered image again, 100 MB or more per login, for a user who logs out
// instead of choosing Quit. Only a regular file whose bytes the release key signed for this version is
// taken as it stands; anything else is fetched, and the new image put in its place.
TEST_F(SignedUpdate, AWholeSignedImageAlreadyInPlaceIsNotFetchedAgain) {
  const testing::TempDir elsewhere;
  const auto copy = elsewhere.path() / "copy.dmg";
  std::ofstream(copy) << kImage;
  const auto image = in_base("KetRona_3.dmg");
  enum class InPlace { kFile, kLink, kFifo };
  const struct {
    const char* name;
    InPlace kind;
    std::string bytes;
    bool keyed;
    bool fetched;
  } cases[] = {
      {"the offered image, whole", InPlace::kFile, kImage, true, false},
      {"cut short", InPlace::kFile, std::string(kImage).substr(0, 10), true, true},
      {"other bytes", InPlace::kFile, "another image", true, true},
      {"empty", InPlace::kFile, "", true, true},
      {"a link to the offered image", InPlace::kLink, "", true, true},
      {"a FIFO, which must not hold the check", InPlace::kFifo, "", true, true},
      {"no key built in: nothing tells it is whole", InPlace::kFile, kImage, false, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(image);
    switch (c.kind) {
      case InPlace::kFile: std::ofstream(image) << c.bytes; break;
      case InPlace::kLink: std::filesystem::create_symlink(copy, image); break;
      case InPlace::kFifo: ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0); break;
    }
    launcher.settings.update_public_key = c.keyed ? release_key.public_key_base64() : "";
    launcher.state.pending_update.store(kEarlier);
    const int requests_before = service.image_requests;
    offer(member(signature_of(release_key, kImage, "3")));

    check();

    EXPECT_EQ(service.image_requests - requests_before, c.fetched ? 1 : 0) << c.name;
    EXPECT_EQ(new_log_lines(), (std::vector<std::string>{kAvailable + "3", kDownloaded})) << c.name;
    EXPECT_EQ(pending(), image.string()) << c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(image))) << c.name;
    EXPECT_EQ(testing::read_file(image), kImage) << c.name;
  }
  EXPECT_EQ(testing::read_file(copy), kImage);
}

// Found in place or fetched, a new pending image is news the user is told once at start-up.
TEST_F(SignedUpdate, TheStartUpCheckTellsOfAnImageFoundInPlaceOnce) {
  const auto tray = std::make_shared<testing::FakeStatusItem>();
  launcher.state.tray.store(tray);
  launcher.state.pending_update.store(std::nullopt);
  std::ofstream(in_base("KetRona_3.dmg")) << kImage;
  offer(member(signature_of(release_key, kImage, "3")));

  check_update_at_start(launcher.ctx, testing::kQuick);

  EXPECT_EQ(service.image_requests, 0);
  EXPECT_EQ(pending(), in_base("KetRona_3.dmg").string());
  EXPECT_EQ(tray->notifications(), std::vector{testing::kDownloadedNotice});
}

// What this process has read so far, counted by the kernel (Linux's /proc/self/io); nothing where that
// cannot be told.
std::optional<std::uintmax_t> bytes_read() {
#ifdef __linux__
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uintmax_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
#endif
  return std::nullopt;
}

constexpr std::uintmax_t kLargeImage = std::uintmax_t{16} << 20;

// The download's cap holds for an image in place as well: a larger one, signed or not, is neither taken
// nor read past the cap.
TEST_F(SignedUpdate, AnImageInPlaceOverTheCapIsNotTakenNorReadWhole) {
  const auto image = in_base("KetRona_3.dmg");
  std::ofstream(image).close();
  std::filesystem::resize_file(image, kLargeImage);
  offer(member(signature_of(release_key, std::string(kLargeImage, '\0'), "3")));

  const auto before = bytes_read();
  check({.query = testing::kQuick.query, .image = testing::kQuick.image, .max_image_bytes = kLargeImage / 16});
  const auto after = bytes_read();

  // Fetched instead: the service's image, which that signature does not cover.
  EXPECT_EQ(service.image_requests, 1);
  EXPECT_EQ(new_log_lines(),
            (std::vector<std::string>{kAvailable + "3", kFailed, why_failed("signature does not verify")}));
  EXPECT_EQ(pending(), kEarlier);
  if (before && after) {
    EXPECT_LT(*after - *before, kLargeImage / 4);
  }
}

// "Check for updates" while the offered image is pending already takes it as it stands: the check that
// made it pending has verified it, so it is not read and hashed again at every click.
TEST_F(SignedUpdate, APendingImageIsNotReadAgainByTheNextCheck) {
  const std::string large(kLargeImage, 'y');
  service.add_image("large.dmg", large);
  service.answer_downloads(R"({"version": "3", "mac": "/images/large.dmg")" +
                           member(signature_of(release_key, large, "3")) + "}");
  check();
  const auto image = in_base("KetRona_3.dmg");
  ASSERT_EQ(pending(), image.string());

  const auto before = bytes_read();
  check();
  const auto after = bytes_read();

  EXPECT_EQ(service.image_requests, 1);
  EXPECT_EQ(new_log_lines(), (std::vector<std::string>{kAvailable + "3", kDownloaded, kAvailable + "3", kDownloaded}));
  EXPECT_EQ(pending(), image.string());
  if (before && after) {
    EXPECT_LT(*after - *before, kLargeImage / 4);
  }
}

TEST_F(SignedUpdate, WithoutAKeyTheSignatureMemberChangesNothing) {
  launcher.settings.update_public_key.clear();
  const std::string extras[] = {
      "",
      member(signature_of(release_key, kImage, "3")),
      member(signature_of(release_key, "another image", "3")),
      member("not Base64!"),
      R"(, "mac_signature": {"x": 1})",
  };
  for (const auto& extra : extras) {
    std::filesystem::remove(in_base("KetRona_3.dmg"));
    launcher.state.pending_update.store(kEarlier);
    offer(extra);
    check();
    EXPECT_EQ(new_log_lines(), (std::vector<std::string>{kAvailable + "3", kDownloaded})) << extra;
    EXPECT_EQ(pending(), in_base("KetRona_3.dmg").string()) << extra;
    EXPECT_EQ(testing::read_file(in_base("KetRona_3.dmg")), kImage) << extra;
  }
}

}  // namespace
}  // namespace ketrona
