#include "platform/os/login_item_files.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "base/text.h"

namespace ketrona {
namespace {

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

std::string xml_text(std::string_view text) {
  // The file says it is UTF-8, and XML has no way at all to write U+FFFE or U+FFFF.
  if (!is_utf8(text) || text.find("\xEF\xBF\xBE") != std::string_view::npos ||
      text.find("\xEF\xBF\xBF") != std::string_view::npos) {
    throw std::invalid_argument("a property list string must be UTF-8 text that XML can hold");
  }
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;  // a bare one would be read back as a line feed
      case '\t':
      case '\n': out += c; break;
      default:
        if (is_control(c)) throw std::invalid_argument("a property list string cannot hold control characters");
        out += c;
    }
  }
  return out;
}

// XML character data with its five entities and references to ASCII characters undone; nothing for
// any other reference or a bare "<".
std::optional<std::string> xml_text_read_back(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  std::string out;
  while (!text.empty()) {
    if (text.front() == '<') return std::nullopt;
    if (text.front() != '&') {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view reference = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    const auto* entity =
        std::find_if(std::begin(kEntities), std::end(kEntities), [&](const auto& e) { return e.first == reference; });
    if (entity != std::end(kEntities)) {
      out += entity->second;
      continue;
    }
    // Character references: the writer makes only &#13;, a carriage return; ASCII is enough.
    if (!reference.starts_with("&#")) return std::nullopt;
    const bool hex = reference[2] == 'x';
    std::string_view digits = reference.substr(hex ? 3 : 2);
    digits.remove_suffix(1);
    unsigned code = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || code == 0 || code > 0x7F) {
      return std::nullopt;
    }
    out += static_cast<char>(code);
  }
  return out;
}

// Characters that the Desktop Entry rules allow in an argument only inside double quotes.
constexpr std::string_view kExecReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::string launch_agent_plist(std::string_view label, const std::vector<std::string>& program_arguments) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>Label</key>\n"
      "\t<string>" +
      xml_text(label) +
      "</string>\n"
      "\t<key>ProcessType</key>\n"
      "\t<string>Interactive</string>\n"
      "\t<key>ProgramArguments</key>\n"
      "\t<array>\n";
  for (const auto& argument : program_arguments) plist += "\t\t<string>" + xml_text(argument) + "</string>\n";
  plist +=
      "\t</array>\n"
      "\t<key>RunAtLoad</key>\n"
      "\t<true/>\n"
      "</dict>\n"
      "</plist>\n";
  return plist;
}

std::vector<std::string> agent_program_arguments(const std::filesystem::path& executable,
                                                 const std::filesystem::path& relaunch) {
  if (relaunch.native().ends_with(".app")) return {"/usr/bin/open", "-g", relaunch.string()};
  return {executable.string(), relaunch.string()};
}

std::string desktop_exec_argument(std::string_view argument) {
  // A desktop entry is a UTF-8 file, and its readers refuse the whole file over one stray byte.
  if (!is_utf8(argument)) throw std::invalid_argument("a desktop entry must be UTF-8 text");
  const bool quoted = argument.empty() || argument.find_first_of(kExecReserved) != std::string_view::npos;
  std::string word;
  for (const char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) word += '\\';
    word += c;
    if (c == '%') word += '%';
  }
  if (quoted) word = '"' + word + '"';
  // The value's own escapes apply first when the entry is read, so they are added last.
  std::string value;
  for (const char c : word) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default:
        if (is_control(c)) throw std::invalid_argument("a desktop entry cannot hold control characters");
        value += c;
    }
  }
  return value;
}

std::string autostart_entry(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Ketrona\n"
         "Exec=" +
         desktop_exec_argument(program) + "\n";
}

std::optional<std::vector<std::string>> read_desktop_exec(std::string_view value) {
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
          ++i;
          if (i == unescaped.size() || std::string_view("\"`$\\").find(unescaped[i]) == std::string_view::npos) {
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
        ++i;
        if (i == arg.size() || arg[i] != '%') return std::nullopt;  // a field code
      }
      plain += arg[i];
    }
    arg = plain;
  }
  return args;
}

std::optional<std::vector<std::string>> read_autostart_command(std::string_view entry) {
  bool in_main_group = false;
  while (!entry.empty()) {
    const std::size_t end = std::min(entry.find('\n'), entry.size());
    const std::string_view line = entry.substr(0, end);
    entry.remove_prefix(std::min(end + 1, entry.size()));
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
    } else if (in_main_group && line.starts_with("Exec=")) {
      return read_desktop_exec(line.substr(5));
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> read_agent_program_arguments(std::string_view plist) {
  const auto skip_space = [&plist] { plist.remove_prefix(std::min(plist.find_first_not_of(" \t\r\n"), plist.size())); };
  const auto take = [&plist](std::string_view text) {
    if (!plist.starts_with(text)) return false;
    plist.remove_prefix(text.size());
    return true;
  };
  const std::size_t key = plist.find("<key>ProgramArguments</key>");
  if (key == std::string_view::npos) return std::nullopt;
  plist.remove_prefix(key + std::string_view("<key>ProgramArguments</key>").size());
  skip_space();
  if (!take("<array>")) return std::nullopt;
  std::vector<std::string> arguments;
  for (;;) {
    skip_space();
    if (take("</array>")) return arguments;
    if (take("<string/>")) {
      arguments.emplace_back();
      continue;
    }
    if (!take("<string>")) return std::nullopt;
    const std::size_t end = plist.find("</string>");
    if (end == std::string_view::npos) return std::nullopt;
    auto text = xml_text_read_back(plist.substr(0, end));
    if (!text) return std::nullopt;
    arguments.push_back(std::move(*text));
    plist.remove_prefix(end + std::string_view("</string>").size());
  }
}

}  // namespace ketrona
