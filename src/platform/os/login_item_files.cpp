#include "platform/os/login_item_files.h"

#include <stdexcept>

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

}  // namespace ketrona
