#include "platform/desktop/status_item.h"

namespace ketrona {

std::vector<BuiltMenuLine> build_menu(const MenuDescription& menu) {
  std::vector<BuiltMenuLine> lines;
  for (const auto& item : menu) {
    if (std::holds_alternative<MenuSeparator>(item)) {
      if (!lines.empty() && !lines.back().separator) lines.push_back({.separator = true});
      continue;
    }
    const auto& entry = std::get<MenuEntry>(item);
    lines.push_back({.text = entry.text(),
                     .checked = entry.checked ? std::optional<bool>((*entry.checked)()) : std::nullopt,
                     .is_default = entry.is_default,
                     .enabled = entry.enabled,
                     .action = entry.action});
  }
  if (!lines.empty() && lines.back().separator) lines.pop_back();
  return lines;
}

}  // namespace ketrona
