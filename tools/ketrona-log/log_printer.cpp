#include "log_printer.h"

#include "base/text.h"
#include "core/event_log.h"

namespace ketrona {
namespace {

// `prefix` then `value` as `digits` lower-case hexadecimal digits.
void append_escape(std::string& out, std::string_view prefix, unsigned value, int digits) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xFU];
}

}  // namespace

std::string visible_entry(std::string_view entry) {
  std::string out;
  out.reserve(entry.size());
  for (std::size_t at = 0; at < entry.size();) {
    const auto lead = static_cast<unsigned char>(entry[at]);
    const std::size_t length = utf8_sequence_length(entry, at);
    if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(entry[at + 1]) < 0xA0) {
      append_escape(out, "\\u", static_cast<unsigned char>(entry[at + 1]), 4);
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
