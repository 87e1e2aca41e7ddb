#include "log_printer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "core/event_log.h"

namespace ketrona {
namespace {

// General category Cf (format characters) of Unicode 15.0, as ICU 72 reports it
// (DerivedGeneralCategory.txt of the Unicode Character Database lists the same ranges).
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormatCharacters = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// `prefix` then `value` as `digits` lower-case hexadecimal digits.
void append_escape(std::string& out, std::string_view prefix, unsigned value, int digits) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xFU];
}

}  // namespace

bool is_escaped_code_point(char32_t c) {
  if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  const auto after = std::upper_bound(kFormatCharacters.begin(), kFormatCharacters.end(), c,
                                      [](char32_t value, const auto& range) { return value < range.first; });
  return after != kFormatCharacters.begin() && c <= std::prev(after)->second;
}

std::string visible_entry(std::string_view entry) {
  std::string out;
  out.reserve(entry.size());
  for (std::size_t at = 0; at < entry.size();) {
    const auto lead = static_cast<unsigned char>(entry[at]);
    const std::size_t length = utf8_sequence_length(entry, at);
    const char32_t c = utf8_code_point(entry, at, length);
    if (length > 1 && is_escaped_code_point(c)) {
      const bool astral = c > 0xFFFF;
      append_escape(out, astral ? "\\U" : "\\u", c, astral ? 8 : 4);
    } else if (lead == '\n') {
      out += "\\n";
    } else if (lead == '\r') {
      out += "\\r";
    } else if (lead == '\t') {
      out += "\\t";
    } else if (lead < 0x20 || lead == 0x7F || (length == 1 && lead >= 0x80)) {
      append_escape(out, "\\x", lead, 2);
    } else {
      out.append(entry, at, length);
    }
    at += length;
  }
  return out;
}

LogPrinter::LogPrinter(const LogKey& key, std::ostream& entries, std::ostream& complaints)
    : key_(key), entries_(entries), complaints_(complaints) {}

void LogPrinter::read_from(std::istream& in) {
  for (char c; in.get(c);) {
    if (c == '\n') {
      line(pending_);
      pending_.clear();
    } else {
      pending_ += c;
    }
  }
  in.clear();
}

void LogPrinter::finish() {
  if (!pending_.empty()) line(pending_);
  pending_.clear();
}

void LogPrinter::line(const std::string& text) {
  ++number_;
  if (auto entry = read_log_record(text, key_)) {
    entries_ << visible_entry(*entry) << '\n';
  } else {
    complaints_ << "ketrona-log: line " << number_ << " is not a valid record; skipped\n";
  }
}

}  // namespace ketrona
