// The doctor's two answers, and what keeps secrets out of its report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ketrona-doctor/answer_forms.h"
#include "ketrona-doctor/proxy_login.h"
#include "ketrona-doctor/support_report.h"

namespace ketrona::doctor {
namespace {

const std::vector<CheckResult> kResults = {
    ok("data", "/home/jo/.local/share/Ketrona: yours alone"),
    warn("browser", "no Chromium-based browser", "Install Chromium."),
    fail("tray", "no tray host", "Add the \"System Tray\" widget."),
};

TEST(DoctorAnswer, JsonHoldsEveryCheckInOrderWithItsFourMembers) {
  const auto answer = nlohmann::ordered_json::parse(json_answer("2.0.2", kResults));
  EXPECT_EQ(answer.dump(),
            R"({"version":"2.0.2","checks":[)"
            R"({"name":"data","status":"ok","detail":"/home/jo/.local/share/Ketrona: yours alone","hint":""},)"
            R"({"name":"browser","status":"warn","detail":"no Chromium-based browser","hint":"Install Chromium."},)"
            R"({"name":"tray","status":"fail","detail":"no tray host","hint":"Add the \"System Tray\" widget."}]})");
  // A path that is no UTF-8 does not make the answer fail.
  EXPECT_NO_THROW(nlohmann::json::parse(json_answer("2.0.2", {ok("data", "/home/j\xFCrgen")})));
}

TEST(DoctorAnswer, TextMarksEachLineAndIndentsTheHintColouringOnlyWhenAsked) {
  EXPECT_EQ(text_lines(kResults[0], false), "[ ok ] data          /home/jo/.local/share/Ketrona: yours alone\n");
  EXPECT_EQ(text_lines(kResults[2], false),
            "[FAIL] tray          no tray host\n"
            "                     -> Add the \"System Tray\" widget.\n");
  EXPECT_TRUE(text_lines(kResults[2], true).starts_with("\033[1;31m[FAIL]\033[0m tray "));
  EXPECT_EQ(text_summary(kResults),
            "1 check failed, 1 warning: see the lines marked above, and what to do below each.\n");
  EXPECT_EQ(text_summary({kResults[0]}), "All is well.\n");
}

TEST(DoctorReport, SecretsAreRemovedWhereverTheyStandButShortTextsAreNoSecrets) {
  EXPECT_EQ(without_secrets("key 6b6574 in 6b6574x and id abcd, abc", {"6b6574", "abcd", "abc", ""}),
            "key [removed] in [removed]x and id [removed], abc");
}

TEST(DoctorProxy, TellsALoginInEveryFormATextMayShowIt) {
  const struct {
    std::string proxy;
    bool login;
  } cases[] = {
      {"http://user:secret@proxy.example:3128", true},
      {"user@proxy.example:8080", true},  // no scheme: http, as libcurl reads it
      {"proxy.example:8080", false},
      {"socks5h://u%40corp:p%3Aw@10.0.0.1:1080", true},
      {"http://[::1]:3128", false},
      {"", false},
      {"http://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_has_login(c.proxy), c.login) << c.proxy;
  EXPECT_EQ(proxy_logins("socks5h://u%40corp:p%3Aw@10.0.0.1:1080"),
            (std::vector<std::string>{"u%40corp:p%3Aw", "p%3Aw", "u@corp:p:w", "p:w"}));
  EXPECT_TRUE(proxy_logins("http://proxy.example:3128").empty());
}

}  // namespace
}  // namespace ketrona::doctor
