// The AppleScript programs that show dialogs and notifications, for any title and body: osascript
// must read exactly the statement intended, with each text in a literal that stays closed and shows
// the text (double quotes turned into single ones where the launcher's own escaping says so, NUL
// bytes left out).
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/os/os_profile.h"

namespace {

// A script as osascript reads it: the code outside the text literals, with "@" in place of each, and
// the values of the literals in order. Nothing when a literal is left open or holds an escape that the
// launcher never writes. The script travels as one argument, so it ends at its first NUL byte.
struct ReadScript {
  std::string code;
  std::vector<std::string> literals;
};

std::optional<ReadScript> read_script(std::string_view script) {
  script = script.substr(0, script.find('\0'));
  ReadScript read;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '"') {
      read.code += script[i];
      continue;
    }
    std::string value;
    for (++i;; ++i) {
      if (i >= script.size()) return std::nullopt;
      if (script[i] == '"') break;
      if (script[i] == '\\') {
        ++i;
        if (i >= script.size() || (script[i] != '\\' && script[i] != '"')) return std::nullopt;
      }
      value += script[i];
    }
    read.code += '@';
    read.literals.push_back(std::move(value));
  }
  return read;
}

// What a literal can show of a text: everything but NUL bytes, which no argument can carry.
std::string showable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c != '\0') shown += c;
  }
  return shown;
}

// The launcher's own literals show double quotes as single ones.
std::string shown_by_launcher(std::string_view text) {
  std::string shown = showable(text);
  for (char& c : shown) {
    if (c == '"') c = '\'';
  }
  return shown;
}

void check_script(const std::vector<std::string>& argv, std::string_view code,
                  const std::vector<std::string>& literals) {
  FUZZ_CHECK(argv.size() == 3 && argv[0] == "osascript" && argv[1] == "-e");
  const auto read = read_script(argv[2]);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(read->code == code);
  FUZZ_CHECK(read->literals == literals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ketrona;
  static const OsProfile profile = macos_profile();
  const auto texts = fuzz::split_texts(fuzz::as_text(data, size), 2);
  const std::string& title = texts[0];
  const std::string& body = texts[1];

  const auto dialogs = profile.dialog_commands(UserEnvironment{}, title, body);
  FUZZ_CHECK(dialogs.size() == 1);
  check_script(dialogs.front(), "display dialog @ with title @ buttons {@} default button @ with icon note",
               {shown_by_launcher(body), shown_by_launcher(title), "OK", "OK"});
  check_script(profile.notification_command(title, body), "display notification @ with title @",
               {shown_by_launcher(body), shown_by_launcher(title)});
  check_script(profile.status_notification_command(body, title), "display notification @ with title @",
               {showable(body), showable(title)});
  return 0;
}
