#include "platform/desktop/status_item.h"

#include <gtest/gtest.h>

namespace ketrona {
namespace {

MenuEntry entry(std::string text) { return MenuEntry{.text = std::move(text)}; }

std::string shape(const std::vector<BuiltMenuLine>& lines) {
  std::string out;
  for (const auto& line : lines) out += line.separator ? "-" : line.text;
  return out;
}

TEST(BuildMenu, DropsSeparatorsAtTheEndsAndRepeatedOnes) {
  const MenuSeparator sep;
  const struct {
    MenuDescription menu;
    std::string built;
  } cases[] = {
      {{entry("a"), sep, entry("b")}, "a-b"},
      {{sep, entry("a"), sep}, "a"},
      {{entry("a"), sep, sep, sep, entry("b")}, "a-b"},
      {{sep, sep}, ""},
      {{}, ""},
      {{sep, entry("a"), sep, sep, entry("b"), sep, entry("c"), sep}, "a-b-c"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(build_menu(c.menu)), c.built);
}

TEST(BuildMenu, EvaluatesComputedValuesAtEveryBuildAndKeepsFixedOnes) {
  int builds = 0;
  bool mark = false;
  const MenuDescription menu{
      MenuEntry{.text = [&] { return "build " + std::to_string(++builds); }},
      MenuEntry{.text = "fixed", .checked = [&] { return mark; }, .is_default = true, .enabled = false},
      MenuEntry{.text = "plain", .checked = true},
  };
  auto first = build_menu(menu);
  mark = true;
  auto second = build_menu(menu);

  EXPECT_EQ(first[0].text, "build 1");
  EXPECT_EQ(second[0].text, "build 2");
  EXPECT_EQ(first[0].checked, std::nullopt) << "no check function: not checkable";
  EXPECT_EQ(first[1].checked, false);
  EXPECT_EQ(second[1].checked, true);
  EXPECT_TRUE(second[1].is_default);
  EXPECT_FALSE(second[1].enabled);
  EXPECT_EQ(second[2].checked, true);
  EXPECT_TRUE(second[2].enabled);
}

TEST(BuildMenu, LinesCarryTheirEntrysAction) {
  std::string ran;
  const MenuDescription menu{MenuEntry{.text = "a", .action = [&] { ran += "a"; }}, MenuSeparator{},
                             MenuEntry{.text = "b", .action = [&] { ran += "b"; }}};
  const auto lines = build_menu(menu);
  lines[2].action();
  lines[0].action();
  EXPECT_EQ(ran, "ba");
}

}  // namespace
}  // namespace ketrona
