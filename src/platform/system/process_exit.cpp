#include "platform/system/process_exit.h"

#include <unistd.h>

namespace ketrona {

void exit_at_once(int status) { ::_exit(status); }

void wait_for_the_end() {
  for (;;) ::pause();
}

}  // namespace ketrona
