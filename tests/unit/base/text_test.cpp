#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ketrona {
namespace {

TEST(Utf8Prefix, CountsCodePointsAndNeverSplitsASequence) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ascii", "hello", 3, "hel"},
      {"shorter than n", "hi", 220, "hi"},
      {"nothing", "hello", 0, ""},
      {"empty", "", 5, ""},
      {"two-byte",
       "a\xC3\xA9"
       "b",
       2, "a\xC3\xA9"},
      {"three-byte dash",
       "a\xE2\x80\x94"
       "b",
       2, "a\xE2\x80\x94"},
      {"four-byte emoji", "\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBFx", 1, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.text, c.n), c.expected) << c.name;
  }
}

TEST(Utf8Prefix, CountsEachByteOfAnInvalidSequenceAsOneCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"lone continuations",
       "\x80\x80"
       "a",
       2, "\x80\x80"},
      {"cut at the end", "a\xE2\x80", 2, "a\xE2"},
      {"cut at the end, all of it", "a\xE2\x80", 3, "a\xE2\x80"},
      {"lead followed by ascii",
       "\xE2"
       "ab",
       2,
       "\xE2"
       "a"},
      {"overlong",
       "\xC0\xAF"
       "x",
       1, "\xC0"},
      {"overlong three-byte", "\xE0\x80\xAF", 1, "\xE0"},
      {"surrogate", "\xED\xA0\x80", 1, "\xED"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1, "\xF4"},
      {"never a lead", "\xF5\x80", 1, "\xF5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.text, c.n), c.expected) << c.name;
  }
}

TEST(Utf8CodePoint, DecodesEachLengthToItsEnds) {
  const struct {
    std::string text;
    std::uint32_t expected;
  } cases[] = {
      {"A", 'A'},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\xE2\x80\xAE", 0x202E},
  };
  for (const auto& c : cases) {
    const std::string text = "x" + c.text;
    const std::size_t length = utf8_sequence_length(text, 1);
    ASSERT_EQ(length, c.text.size()) << std::hex << c.expected;
    EXPECT_EQ(static_cast<std::uint32_t>(utf8_code_point(text, 1, length)), c.expected) << std::hex << c.expected;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(utf8_code_point("\xC3(", 0, 1)),
            0xC3U);  // a byte of no sequence stands for itself
}

TEST(IsUtf8, AcceptsWellFormedTextOnly) {
  for (const std::string text : {"", "plain", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(is_utf8(text)) << text;
  }
  for (const std::string text : {"\x80", "a\xE2\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(is_utf8(text)) << text;
  }
}

TEST(Utf8Prefix, CutsALongNotificationBodyTo220Characters) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += "\xC3\xA9";
  EXPECT_EQ(utf8_prefix(body, 220), body.substr(0, 440));
}

}  // namespace
}  // namespace ketrona
