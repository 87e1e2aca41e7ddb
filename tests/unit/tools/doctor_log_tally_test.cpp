// The doctor's count of a log: records by level and time, and lines that cannot be read, whatever
// the file holds.
#include <gtest/gtest.h>

#include <sstream>

#include "core/event_log.h"
#include "ketrona-doctor/log_tally.h"

namespace ketrona::doctor {
namespace {

const LogKey kTallyLogKey = parse_log_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const LogKey kOtherKey = parse_log_key("ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

std::string record(std::time_t at, const char* level, const LogKey& key = kTallyLogKey) {
  std::tm local{};
  localtime_r(&at, &local);
  return log_record(entry_text(local, level, "a message"), key);
}

TEST(DoctorLogTally, CountsRecentWarningsAndErrorsAndEveryLineThatIsNoRecord) {
  const std::time_t now = std::time(nullptr);
  const std::time_t since = now - 24 * 3600;
  std::string log = record(now - 30 * 3600, "ERROR") + record(now - 30 * 3600, "WARN") +  // older
                    record(now - 60, "WARN") + record(now - 50, "ERROR") + record(now - 40, "ERROR") +
                    record(now - 30, "INFO") + record(now - 20, "DEBUG") + "not base64 at all\n" + "\n" +
                    record(now - 10, "WARN", kOtherKey) +  // written with another key
                    std::string(200 * 1024, 'A') + "\n" +  // far longer than any record
                    record(now, "WARN").substr(0, 20) + "\n";
  std::istringstream in(log + record(now, "ERROR").substr(0, record(now, "ERROR").size() - 1));  // no last line feed
  const LogTally tally = tally_log(in, kTallyLogKey, since);
  EXPECT_EQ(tally.lines, 13u);
  EXPECT_EQ(tally.records, 8u);
  EXPECT_EQ(tally.unreadable, 5u);
  EXPECT_EQ(tally.warnings, 1u);
  EXPECT_EQ(tally.errors, 3u);
}

TEST(DoctorLogTally, AnEmptyLogOrOneOfAnotherKeyHasNoRecords) {
  std::istringstream empty("");
  EXPECT_EQ(tally_log(empty, kTallyLogKey, 0).lines, 0u);
  std::istringstream other(record(1000000, "INFO", kOtherKey) + record(1000001, "INFO", kOtherKey));
  const LogTally tally = tally_log(other, kTallyLogKey, 0);
  EXPECT_EQ(tally.lines, 2u);
  EXPECT_EQ(tally.records, 0u);
}

}  // namespace
}  // namespace ketrona::doctor
