#include "service/app_window_browser.h"

#include <algorithm>

namespace ketrona {
namespace {

class HandedOverBrowser final : public ChildProcess {
 public:
  HandedOverBrowser(std::shared_ptr<ChildProcess> started, std::shared_ptr<ChildProcess> earlier)
      : started_(std::move(started)), earlier_(std::move(earlier)) {}

  [[nodiscard]] bool running() const override { return started_->running() || (handed_over() && earlier_->running()); }

  int wait() override {
    const int status = started_->wait();
    return status == 0 ? earlier_->wait() : status;
  }

  bool wait_for(std::chrono::milliseconds deadline) override {
    const auto end = std::chrono::steady_clock::now() + deadline;
    if (!started_->wait_for(deadline)) return false;
    if (started_->wait() != 0) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return earlier_->wait_for(std::max(left, std::chrono::milliseconds(0)));
  }

  // A start that is still handing its page over would open its window in the earlier browser.
  void terminate() override {
    started_->terminate();
    earlier_->terminate();
  }
  void kill() override {
    started_->kill();
    earlier_->kill();
  }

 private:
  // Only an ended child is asked for its status, so this never blocks.
  [[nodiscard]] bool handed_over() const { return !started_->running() && started_->wait() == 0; }

  std::shared_ptr<ChildProcess> started_;
  std::shared_ptr<ChildProcess> earlier_;
};

}  // namespace

std::shared_ptr<ChildProcess> app_window_browser(std::shared_ptr<ChildProcess> started,
                                                 std::shared_ptr<ChildProcess> earlier) {
  if (!earlier || !earlier->running()) return started;
  return std::make_shared<HandedOverBrowser>(std::move(started), std::move(earlier));
}

}  // namespace ketrona
