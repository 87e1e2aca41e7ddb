#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/status_item.h"

namespace ketrona::testing {

// The status item without a display, for every test that needs one. run() builds the menu and plays a
// script of user steps on its thread, rebuilding after every chosen entry as the real facility does,
// then blocks until stop() as the real loop does. stop() counts whenever it comes: before run(), run()
// returns at once without building anything. Everything but run() and choose() may be called from any
// thread.
class FakeStatusItem final : public StatusItem {
 public:
  using Step = std::function<void(FakeStatusItem&)>;

  struct Notification {
    std::string message, title;
    bool operator==(const Notification&) const = default;
  };

  // A loop that no stop() ends gives up after this, so that a test fails instead of hanging.
  static constexpr std::chrono::seconds kUnstoppedLoopLimit{10};

  explicit FakeStatusItem(StatusItemSetup item_setup = {}, std::vector<Step> script = {});

  void run() override;
  void stop() override;
  void update_menu() override;
  // Records the notification and keeps its click for click().
  void notify(const std::string& message, const std::string& title, std::function<void()> on_click) override;

  // The user chooses the entry with this text in the menu as it was last built.
  void choose(std::string_view text);
  // The user clicks the notification shown `index`-th (from 0): its click runs, as the real facility
  // runs it on the main thread, and the menu is rebuilt. False when it has no click.
  bool click(std::size_t index);

  [[nodiscard]] std::vector<std::vector<BuiltMenuLine>> builds() const;
  [[nodiscard]] std::vector<BuiltMenuLine> last_build() const;
  [[nodiscard]] std::vector<Notification> notifications() const;
  // Waits up to `limit` until `count` notifications have come; all that have.
  [[nodiscard]] std::vector<Notification> wait_for_notifications(std::size_t count,
                                                                 std::chrono::milliseconds limit) const;
  // Whether run() ended through stop() (not through giving up).
  [[nodiscard]] bool ran_to_stop() const;

  StatusItemSetup setup;
  const char* run_failure = nullptr;  // run() throws this instead
  bool notify_fails = false;          // notify() records, then throws
  // Called by notify() with each notification before it is recorded, on the notifying thread.
  std::function<void(const Notification&)> on_notify;

 private:
  [[nodiscard]] bool stopped() const;

  std::vector<Step> script_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopped_ = false;
  bool ran_to_stop_ = false;
  std::vector<std::vector<BuiltMenuLine>> builds_;
  std::vector<Notification> notifications_;
  std::vector<std::function<void()>> clicks_;
};

// A step of a script: the user chooses the entry with this text.
FakeStatusItem::Step choose(std::string text);

// Hands out one FakeStatusItem playing `script`. Its tray host is there when `host_ready` says so (by
// default at once); `create_failure`, when set, runs first in create() and may throw.
class FakeStatusItemFactory final : public StatusItemFactory {
 public:
  bool host_ready() override;
  std::shared_ptr<StatusItem> create(StatusItemSetup setup) override;

  std::vector<FakeStatusItem::Step> script;
  std::function<bool()> host_is_there;
  std::function<void()> create_failure;
  const char* run_failure = nullptr;
  int host_asks = 0;
  std::shared_ptr<FakeStatusItem> item;
};

}  // namespace ketrona::testing
