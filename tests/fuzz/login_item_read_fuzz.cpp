// Login items read back on any bytes, as the doctor reads the user's: the readers say nothing rather
// than fail, and the launch agent the launcher writes for any arguments reads back as exactly those.
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/os/login_item_files.h"
#include "platform/os/os_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ketrona::fuzz::as_text(data, size);
  (void)ketrona::macos_profile().login_item_target(text);
  (void)ketrona::linux_profile().login_item_target(text);

  const std::vector<std::string> arguments = ketrona::fuzz::split_texts(text, 3);
  std::string plist;
  try {
    plist = ketrona::launch_agent_plist("com.ketrona.launcher", arguments);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  FUZZ_CHECK(ketrona::read_agent_program_arguments(plist) == arguments);
  return 0;
}
