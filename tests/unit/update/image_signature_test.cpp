#include "update/image_signature.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "update/sha256_stream.h"

namespace ketrona {
namespace {

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// RFC 8032, section 7.1, TEST 2: a one-byte message.
const std::string kRfcPublicKey = "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
const std::string kRfcMessage = "\x72";
const std::string kRfcSignature = from_hex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

TEST(ImageSignature, VerifiesTheStandardEd25519TestVectorAndNothingElse) {
  EXPECT_TRUE(verify_image_signature(kRfcPublicKey, kRfcMessage, kRfcSignature));

  std::string flipped = kRfcSignature;
  flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
  const std::string rfc_test1_key =
      base64_encode(from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  const struct {
    const char* fault;
    std::string key, message, signature;
  } refused[] = {
      {"another message", kRfcPublicKey, "\x73", kRfcSignature},
      {"a bit of the signature flipped", kRfcPublicKey, kRfcMessage, flipped},
      {"another key", rfc_test1_key, kRfcMessage, kRfcSignature},
      {"signature cut short", kRfcPublicKey, kRfcMessage, kRfcSignature.substr(0, 63)},
      {"key of 31 bytes", base64_encode(std::string(31, 'k')), kRfcMessage, kRfcSignature},
      {"key not Base64", "not a key", kRfcMessage, kRfcSignature},
      {"no key", "", kRfcMessage, kRfcSignature},
  };
  for (const auto& c : refused) EXPECT_FALSE(verify_image_signature(c.key, c.message, c.signature)) << c.fault;
}

TEST(ImageSignature, MessageBindsTheVersionAsWrittenThePlatformAndTheDigest) {
  EXPECT_EQ(image_signature_message("2.10", "mac", std::string(64, 'a')),
            "ketrona-update\n2.10\nmac\n" + std::string(64, 'a'));
  EXPECT_EQ(image_signature_message(" 3 ", "linux", "0f"), "ketrona-update\n 3 \nlinux\n0f");
}

TEST(ImageSignature, SignatureTextIsStrictStandardBase64OfSixtyFourBytes) {
  const std::string text = base64_encode(kRfcSignature);
  EXPECT_EQ(decode_image_signature(text), kRfcSignature);
  for (const std::string& bad :
       {std::string(), base64_encode(kRfcSignature.substr(0, 63)), base64_encode(kRfcSignature + "x"),
        base64url_encode_unpadded(kRfcSignature), text.substr(0, text.size() - 2), " " + text, text + "\n"}) {
    EXPECT_FALSE(decode_image_signature(bad)) << bad;
  }
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
  Sha256Stream empty;
  EXPECT_EQ(empty.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256Stream pieces;
  for (const char* piece : {"a", "", "bc"}) pieces.add(piece);
  EXPECT_EQ(pieces.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace ketrona
