// Log records and the log reader on any bytes: a line either reads back or is refused, a record that
// reads back is the very record its entry gives, every entry survives the round trip, the reader
// prints the same whether a file arrives whole or in two pieces (as it does while following a log),
// and what it prints of an entry is one line of UTF-8 without control characters; an entry's time and
// level are read from any text without a fault.
#include <sstream>

#include "base/text.h"
#include "core/event_log.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "log_printer.h"

namespace {

const ketrona::LogKey kKey = ketrona::parse_log_key("4b6574726f6e61206465762d6c6f67206b6579203230323620c0ffee00c0ffee");

// What the reader prints for `pieces` arriving one after the other: entries, then complaints.
std::string printed(std::initializer_list<std::string_view> pieces) {
  std::ostringstream entries;
  std::ostringstream complaints;
  ketrona::LogPrinter printer(kKey, entries, complaints);
  for (const auto piece : pieces) {
    std::istringstream in{std::string(piece)};
    printer.read_from(in);
  }
  printer.finish();
  return entries.str() + '\0' + complaints.str();
}

// One line of well-formed UTF-8 without C0 controls, DEL, C1 controls, format characters or line and
// paragraph separators.
bool is_visible(std::string_view printed) {
  if (!ketrona::is_utf8(printed)) return false;
  for (std::size_t at = 0; at < printed.size();) {
    const auto byte = static_cast<unsigned char>(printed[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    const std::size_t length = ketrona::utf8_sequence_length(printed, at);
    if (length > 1 && ketrona::is_escaped_code_point(ketrona::utf8_code_point(printed, at, length))) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ketrona;
  const std::string_view text = fuzz::as_text(data, size);

  if (const auto entry = read_log_record(text, kKey)) FUZZ_CHECK(log_record(*entry, kKey) == std::string(text) + '\n');
  // The doctor reads the time and level of every entry of a log, whatever it holds.
  if (const auto head = read_entry_head(text)) FUZZ_CHECK(!head->level.empty() && text.find(head->level) == 23);

  if (!text.empty()) {
    std::string record = log_record(text, kKey);
    FUZZ_CHECK(record.back() == '\n');
    record.pop_back();
    FUZZ_CHECK(record.find('\n') == std::string::npos);
    FUZZ_CHECK(read_log_record(record, kKey) == text);
  }

  FUZZ_CHECK(is_visible(ketrona::visible_entry(text)));

  const std::size_t half = text.size() / 2;
  FUZZ_CHECK(printed({text}) == printed({text.substr(0, half), text.substr(half)}));
  return 0;
}
