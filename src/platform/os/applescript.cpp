#include "platform/os/applescript.h"

namespace ketrona {

std::string applescript_literal_quotes_as_apostrophes(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\0') continue;
    if (c == '"') {
      out += '\'';
      continue;
    }
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string applescript_literal_verbatim(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\0') continue;
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace ketrona
