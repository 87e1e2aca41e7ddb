// Version texts: any three parse without failing, compare as a total order, and each value reads back
// from the text of its elements.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "update/version.h"

namespace {

std::string joined(const ketrona::VersionValue& value) {
  std::string text;
  for (const auto& element : value) text += (text.empty() ? "" : ".") + element.text();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ketrona::parse_version;
  const auto texts = ketrona::fuzz::split_texts(ketrona::fuzz::as_text(data, size), 3);
  const auto a = parse_version(texts[0]);
  const auto b = parse_version(texts[1]);
  const auto c = parse_version(texts[2]);

  FUZZ_CHECK(!a.empty());
  FUZZ_CHECK((a <=> b) == (0 <=> (b <=> a)));
  FUZZ_CHECK((a == b) == ((a <=> b) == 0));
  if (a <= b && b <= c) FUZZ_CHECK(a <= c);
  FUZZ_CHECK(parse_version(joined(a)) == a);
  return 0;
}
