#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketrona::testing {

// Reads an Exec value back the way the Desktop Entry rules describe: string escapes first, then
// the quoting, then "%%". Nothing when the value breaks the rules.
inline std::optional<std::vector<std::string>> read_desktop_exec(const std::string& value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's': unescaped += ' '; break;
      case 'n': unescaped += '\n'; break;
      case 't': unescaped += '\t'; break;
      case 'r': unescaped += '\r'; break;
      case '\\': unescaped += '\\'; break;
      default: return std::nullopt;
    }
  }
  std::vector<std::string> args;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (c == ' ') {
      if (in_word) args.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"') {
      in_word = true;
      for (++i;; ++i) {
        if (i == unescaped.size()) return std::nullopt;
        if (unescaped[i] == '"') break;
        if (unescaped[i] == '\\') {
          if (++i == unescaped.size() || std::string_view("\"`$\\").find(unescaped[i]) == std::string_view::npos) {
            return std::nullopt;
          }
        }
        word += unescaped[i];
      }
    } else if (std::string_view("\t\n'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
      return std::nullopt;  // reserved outside quotes
    } else {
      in_word = true;
      word += c;
    }
  }
  if (in_word) args.push_back(word);
  for (auto& arg : args) {
    std::string plain;
    for (std::size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] == '%') {
        if (++i == arg.size() || arg[i] != '%') return std::nullopt;  // a field code
      }
      plain += arg[i];
    }
    arg = plain;
  }
  return args;
}

}  // namespace ketrona::testing
