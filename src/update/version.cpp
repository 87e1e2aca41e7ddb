#include "update/version.h"

#include "base/text.h"

namespace ketrona {

VersionValue parse_version(std::string_view v) {
  const std::string_view text = trimmed(v);
  VersionValue value;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    value.push_back(ExactInteger::parse(part).value_or(ExactInteger{}));
    if (dot == std::string_view::npos) return value;
    start = dot + 1;
  }
}

}  // namespace ketrona
