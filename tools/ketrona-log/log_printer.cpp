#include "log_printer.h"

#include "core/event_log.h"

namespace ketrona {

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
    entries_ << *entry << '\n';
  } else {
    complaints_ << "ketrona-log: line " << number_ << " is not a valid record; skipped\n";
  }
}

}  // namespace ketrona
