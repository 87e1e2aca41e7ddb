#include "platform/os/applescript.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ketrona {
namespace {

TEST(AppleScriptLiteral, QuotesAsApostrophesReplacesDoubleQuotesAndDoublesBackslashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say 'hi'\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"ends in \\", "\"ends in \\\\\""},
      {"\\\"", "\"\\\\'\""},
      {"line one\nline two", "\"line one\nline two\""},
      {"caf\xC3\xA9 \xE2\x80\x94 ok", "\"caf\xC3\xA9 \xE2\x80\x94 ok\""},
      {std::string("nul\0\"byte\0", 10), "\"nul'byte\""},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(applescript_literal_quotes_as_apostrophes(text), literal) << text;
}

}  // namespace
}  // namespace ketrona
