#include "update/background_sha256.h"

#include <gtest/gtest.h>

namespace ketrona {
namespace {

std::string bytes_of_size(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  return bytes;
}

TEST(BackgroundSha256, GivesTheDigestOfEverythingAddedWhateverThePieces) {
  // Empty, within one batch, exactly batches, and many batches (so that the caller has to wait).
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{512 * 1024}, std::size_t{5'000'001}}) {
    const std::string bytes = bytes_of_size(size);
    Sha256Stream whole;
    whole.add(bytes);
    const std::string expected = whole.finish_hex();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{65536}, std::size_t{1} << 20}) {
      if (size > 100000 && piece == 1) continue;  // byte by byte only where it stays quick
      BackgroundSha256 pieces;
      for (std::size_t at = 0; at < size; at += piece) pieces.add(std::string_view(bytes).substr(at, piece));
      EXPECT_EQ(pieces.finish_hex(), expected) << size << " in pieces of " << piece;
    }
  }
}

TEST(BackgroundSha256, ADigestNobodyFinishesEndsWithItsOwner) {
  const std::string bytes = bytes_of_size(3 << 20);
  BackgroundSha256 abandoned;
  abandoned.add(bytes);
}

}  // namespace
}  // namespace ketrona
