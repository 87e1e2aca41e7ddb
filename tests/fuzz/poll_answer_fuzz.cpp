// One poll cycle on any answer body, with a notifier that checks what it is asked to show (and fails
// for one title, as a broken desktop would): the cycle never fails, shows at most five titled
// notifications of at most 220 characters, and never moves since_id back.
#include <stdexcept>

#include "base/text.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_launcher.h"
#include "service/notification_batch.h"
#include "service/notification_entry.h"
#include "service/notification_poller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ketrona;
  static fuzz::FuzzLauncher launcher;
  const ExactInteger since_id(10);
  launcher.state.since_id.store(since_id);
  launcher.state.server_online.store(false);

  std::size_t shown = 0;
  const ShowNotification show = [&](const std::string& body, const std::string& title) {
    FUZZ_CHECK(!title.empty());
    FUZZ_CHECK(utf8_prefix(body, kNotificationBodyLimit) == body);
    ++shown;
    if (title == "unshowable") throw std::runtime_error("no desktop");
  };
  handle_poll_answer(launcher.ctx, show, HttpResponse{200, std::string(fuzz::as_text(data, size))});

  FUZZ_CHECK(launcher.state.since_id.load() >= since_id);
  // Notifications come only from an answer that was read as one.
  if (shown > 0) FUZZ_CHECK(launcher.state.server_online.load());
  FUZZ_CHECK(shown <= kNotificationsPerPoll);
  return 0;
}
