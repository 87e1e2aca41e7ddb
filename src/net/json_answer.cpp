#include "net/json_answer.h"

#include <cstring>
#include <stdexcept>

namespace ketrona {
namespace {

// The quote that ends a string whose text begins at p, or end. A quote is escaped when an odd number
// of backslashes stands right before it.
const char* closing_quote(const char* p, const char* end) {
  for (;;) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) return end;
    const char* run = quote;
    while (run > p && run[-1] == '\\') --run;
    if ((quote - run) % 2 == 0) return quote;
    p = quote + 1;
  }
}

// Whether text opens more than limit containers at once, found in one pass that steps over strings.
// Exact for JSON text. Any other text fails the parse that follows, which gets no deeper than the
// part it has read, and this pass counts that part the same way. Like the parser, the pass ends at a
// NUL byte outside strings: nlohmann-json reads one as the end of the input.
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    switch (*p) {
      case '\0': return false;
      case '"':
        p = closing_quote(p + 1, end);
        if (p == end) return false;  // a string left open: not JSON
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return false;
}

}  // namespace

nlohmann::json parse_json_answer(std::string_view body) {
  // A parse callback could refuse deep text as well, but nlohmann-json's callback parser scans the
  // parent container at the end of every object: quadratic in the number of objects.
  if (nests_deeper_than(body, kMaxAnswerDepth)) throw std::invalid_argument("answer nested too deeply");
  return nlohmann::json::parse(body);
}

}  // namespace ketrona
