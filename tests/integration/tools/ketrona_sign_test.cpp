// ketrona-sign against the openssl command line: its keys and signatures are standard Ed25519 ones,
// over the message the launcher checks.
#include <gtest/gtest.h>

#include <fstream>

#include "base/base64.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"
#include "update/image_signature.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_file;

const std::string kSigner = std::string(KETRONA_TEST_BINARY_DIR) + "/tools/ketrona-sign/ketrona-sign";

void write_file(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

testing::ProcessResult run(const std::vector<std::string>& argv) { return testing::run_program(argv, {}, 30s); }

// Runs the openssl found on PATH and fails the test when it fails.
std::string openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/env", "openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = run(argv);
  EXPECT_EQ(result.exit_code, 0) << "openssl " << ::testing::PrintToString(args) << ": " << result.err;
  return result.out;
}

// The raw public key of a private key file as openssl sees it: the end of its standard DER form.
std::string raw_public_key(const fs::path& private_key, const fs::path& scratch) {
  const auto der = scratch / "public.der";
  openssl({"pkey", "-in", private_key.string(), "-pubout", "-outform", "DER", "-out", der.string()});
  const std::string bytes = read_file(der);
  return bytes.size() >= 32 ? bytes.substr(bytes.size() - 32) : "";
}

std::string line_of(const std::string& out) { return out.substr(0, out.find('\n')); }

TEST(KetronaSign, KeygenWritesAnOwnerOnlyKeyOnceAndPrintsItsPublicHalf) {
  const testing::TempDir dir;
  const auto keys = dir.path() / "release-keys";
  const auto made = run({kSigner, "keygen", keys.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  const auto key_file = keys / "ketrona-update-key.pem";
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(keys).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(made.out, base64_encode(raw_public_key(key_file, dir.path())) + "\n");

  const std::string key_before = read_file(key_file);
  const auto again = run({kSigner, "keygen", keys.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(read_file(key_file), key_before) << "the key was overwritten";
}

TEST(KetronaSign, SignaturesAreStandardEd25519OverTheImageMessage) {
  const testing::TempDir dir;
  const auto image = dir.path() / "KetRona_3.1.deb";
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 13 % 256);
  write_file(image, bytes);
  // The message as the launcher builds it, with the image's digest as openssl computes it.
  const std::string digest = openssl({"dgst", "-sha256", "-r", image.string()}).substr(0, 64);
  const auto message = dir.path() / "message";
  write_file(message, image_signature_message("3.1", "linux", digest));

  // A key of ketrona-sign's, checked by openssl.
  const auto keys = dir.path() / "keys";
  const std::string public_key = line_of(run({kSigner, "keygen", keys.string()}).out);
  const auto key_file = keys / "ketrona-update-key.pem";
  const auto signed_ =
      run({kSigner, "sign", "--key", key_file.string(), "--version", "3.1", "--platform", "linux", image.string()});
  ASSERT_EQ(signed_.exit_code, 0) << signed_.err;
  const auto signature = decode_image_signature(line_of(signed_.out));
  ASSERT_TRUE(signature) << signed_.out;
  const auto signature_file = dir.path() / "signature";
  write_file(signature_file, *signature);
  const auto public_pem = dir.path() / "public.pem";
  openssl({"pkey", "-in", key_file.string(), "-pubout", "-out", public_pem.string()});
  openssl({"pkeyutl", "-verify", "-pubin", "-inkey", public_pem.string(), "-rawin", "-in", message.string(), "-sigfile",
           signature_file.string()});
  EXPECT_TRUE(verify_image_signature(public_key, read_file(message), *signature));

  // A key of openssl's: ketrona-sign reads it and signs as openssl does (Ed25519 signatures are
  // deterministic), and the launcher's check takes openssl's signature.
  const auto openssl_key = dir.path() / "openssl-key.pem";
  openssl({"genpkey", "-algorithm", "ed25519", "-out", openssl_key.string()});
  const auto openssl_signature = dir.path() / "openssl-signature";
  openssl({"pkeyutl", "-sign", "-inkey", openssl_key.string(), "-rawin", "-in", message.string(), "-out",
           openssl_signature.string()});
  const auto ours =
      run({kSigner, "sign", "--key", openssl_key.string(), "--version", "3.1", "--platform", "linux", image.string()});
  EXPECT_EQ(ours.out, base64_encode(read_file(openssl_signature)) + "\n") << ours.err;
  EXPECT_TRUE(verify_image_signature(base64_encode(raw_public_key(openssl_key, dir.path())), read_file(message),
                                     read_file(openssl_signature)));
}

TEST(KetronaSign, RefusesWhatItCannotSign) {
  const testing::TempDir dir;
  const auto keys = dir.path() / "keys";
  ASSERT_EQ(run({kSigner, "keygen", keys.string()}).exit_code, 0);
  const std::string key = (keys / "ketrona-update-key.pem").string();
  const auto image = dir.path() / "image";
  write_file(image, "image");
  const auto ec_key = dir.path() / "ec.pem";
  openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ec_key.string()});

  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{}, 64},
      {{"keygen"}, 64},
      {{"sign", "--key", key, "--version", "3", image.string()}, 64},
      {{"sign", "--key", key, "--version", "3", "--platform", "linux"}, 64},
      {{"sign", "--key", key, "--version", "3", "--platform", "macos", image.string()}, 64},
      {{"sign", "--key", key, "--version", "", "--platform", "mac", image.string()}, 64},
      {{"sign", "--key", key, "--version", "3", "--platform", "mac", image.string(), "another"}, 64},
      {{"sign", "--key", ec_key.string(), "--version", "3", "--platform", "mac", image.string()}, 1},
      {{"sign", "--key", image.string(), "--version", "3", "--platform", "mac", image.string()}, 1},
      {{"sign", "--key", key, "--version", "3", "--platform", "mac", (dir.path() / "missing").string()}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kSigner};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = run(argv);
    EXPECT_EQ(result.exit_code, c.exit_code) << ::testing::PrintToString(c.args) << "\n" << result.err;
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace ketrona
