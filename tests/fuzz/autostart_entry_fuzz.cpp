// The XDG autostart entry for any program path: it is refused for text that a desktop entry cannot
// hold, and otherwise it is UTF-8 text whose Exec line reads back, by the Desktop Entry rules, as
// exactly that one path.
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/os/login_item_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string program(ketrona::fuzz::as_text(data, size));
  std::string entry;
  try {
    entry = ketrona::autostart_entry(program);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  FUZZ_CHECK(ketrona::is_utf8(entry));
  constexpr std::string_view kHead = "[Desktop Entry]\nType=Application\nName=Ketrona\nExec=";
  FUZZ_CHECK(entry.starts_with(kHead) && entry.ends_with('\n'));
  const std::string exec = entry.substr(kHead.size(), entry.size() - kHead.size() - 1);
  FUZZ_CHECK(exec.find('\n') == std::string::npos);
  FUZZ_CHECK(ketrona::read_desktop_exec(exec) == std::vector<std::string>{program});
  return 0;
}
