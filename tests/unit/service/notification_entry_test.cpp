#include "service/notification_entry.h"

#include <gtest/gtest.h>

#include "net/json_answer.h"

namespace ketrona {
namespace {

using nlohmann::json;
using Shown = std::pair<std::string, std::string>;

TEST(NotificationId, ReadsNumbersAndDecimalTextsExactly) {
  struct Case {
    const char* entry;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"id": 12})", "12"},
      {R"({"id": -3})", "-3"},
      {R"({"id": 7.9})", "7"},
      {R"({"id": -7.9})", "-7"},
      {R"({"id": -0.5})", "0"},
      {R"({"id": "15"})", "15"},
      {R"({"id": " 15 "})", "15"},
      {R"({"id": "\t+15\n"})", "15"},
      {R"({"id": "-4"})", "-4"},
      {R"({"id": "007"})", "7"},
      {R"({})", "0"},
      {R"({"id": null})", "0"},
      {R"({"id": ""})", "0"},
      {R"({"id": 0})", "0"},
      {R"({"id": false})", "0"},
      {R"({"id": "abc"})", std::nullopt},
      {R"({"id": "1 5"})", std::nullopt},
      {R"({"id": "15abc"})", std::nullopt},
      {R"({"id": "0x10"})", std::nullopt},
      {R"({"id": "1.5"})", std::nullopt},
      {R"({"id": "+"})", std::nullopt},
      {R"({"id": "   "})", std::nullopt},
      {R"({"id": true})", std::nullopt},
      {R"({"id": [1]})", std::nullopt},
      {R"({"id": {"n": 1}})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"("id")", std::nullopt},
      // Past 63 bits, each id its own: they used to saturate, all one number.
      {R"({"id": 9223372036854775807})", "9223372036854775807"},
      {R"({"id": 9223372036854775808})", "9223372036854775808"},
      {R"({"id": 18446744073709551615})", "18446744073709551615"},
      {R"({"id": "99999999999999999999999"})", "99999999999999999999999"},
      {R"({"id": "-9223372036854775809"})", "-9223372036854775809"},
      // A number past 64 bits is the JSON reader's nearest double, exactly.
      {R"({"id": 99999999999999999999999})", "99999999999999991611392"},
      {R"({"id": -99999999999999999999999})", "-99999999999999991611392"},
      {R"({"id": 1e30})", "1000000000000000019884624838656"},
  };
  for (const auto& c : cases) {
    const auto id = notification_id(json::parse(c.entry));
    EXPECT_EQ(id ? std::optional(id->text()) : std::nullopt, c.id) << c.entry;
  }
}

TEST(NotificationLog, WritesEachMemberAsReceived) {
  struct Case {
    const char* entry;
    const char* message;
  };
  const Case cases[] = {
      {R"({"id": 7, "title": "Hello"})", "Notification #7: Hello"},
      {R"({"id": "15", "title": "x"})", "Notification #15: x"},
      {R"({"id": 2.5, "title": ""})", "Notification #2.5: "},
      {R"({"body": "b"})", "Notification #None: None"},
      {R"({"id": null, "title": null})", "Notification #None: None"},
      {R"({"id": true, "title": false})", "Notification #True: False"},
      {R"({"id": 3, "title": ["a", 1]})", "Notification #3: [\"a\",1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_log_message(json::parse(c.entry)), c.message) << c.entry;
  }
  EXPECT_THROW(notification_log_message(json::parse("[1]")), std::exception);
}

TEST(NotificationLog, CutsIdAndTitleTo220CharactersWithoutSplittingOne) {
  const std::string huge(100000, 't');
  // 219 ASCII characters, then two-byte characters: the cut keeps the first of those whole.
  const std::string accented = std::string(219, 'a') + "\xc3\xa9\xc3\xa9";
  const std::string accented_cut = std::string(219, 'a') + "\xc3\xa9";
  EXPECT_EQ(notification_log_message({{"id", 7}, {"title", huge}}), "Notification #7: " + huge.substr(0, 220));
  EXPECT_EQ(notification_log_message({{"id", accented}, {"title", accented}}),
            "Notification #" + accented_cut + ": " + accented_cut);
  EXPECT_EQ(notification_log_message({{"id", json::array({huge})}, {"title", "T"}}),
            "Notification #[\"" + huge.substr(0, 218) + ": T");
}

TEST(ShownNotification, DefaultsTheTitleAndCutsTheBodyByCharacters) {
  const auto shown = [](const json& entry) {
    const ShownNotification n = shown_notification(entry);
    return std::pair(n.title, n.body);
  };
  EXPECT_EQ(shown({{"title", "T"}, {"body", "B"}}), Shown("T", "B"));
  EXPECT_EQ(shown({{"title", ""}, {"body", nullptr}}), Shown("Ketrona", ""));
  EXPECT_EQ(shown(json::object()), Shown("Ketrona", ""));
  EXPECT_EQ(shown({{"title", 5}, {"body", false}}), Shown("5", ""));

  EXPECT_EQ(shown({{"body", std::string(500, 'x')}}).second, std::string(220, 'x'));
  // 219 ASCII characters, then two-byte characters: the cut falls after the first of those, never inside one.
  const std::string accented = std::string(219, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9";
  EXPECT_EQ(shown({{"body", accented}}).second, std::string(219, 'a') + "\xc3\xa9");

  EXPECT_THROW(shown_notification(json("text")), std::exception);
}

TEST(JsonAnswer, RefusesNestingNoAnswerHas) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(parse_json_answer(nested(kMaxAnswerDepth)));
  EXPECT_THROW(parse_json_answer(nested(kMaxAnswerDepth + 1)), std::exception);
  // Deep enough to overflow the stack of any recursive walk of the value.
  EXPECT_THROW(parse_json_answer(nested(1'000'000)), std::exception);
  EXPECT_THROW(parse_json_answer("{\"a\": "), std::exception);
  EXPECT_EQ(parse_json_answer(R"({"notifications": []})")["notifications"], json::array());
}

}  // namespace
}  // namespace ketrona
