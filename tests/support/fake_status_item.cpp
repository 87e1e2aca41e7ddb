#include "support/fake_status_item.h"

#include <stdexcept>

namespace ketrona::testing {

FakeStatusItem::FakeStatusItem(StatusItemSetup item_setup, std::vector<Step> script)
    : setup(std::move(item_setup)), script_(std::move(script)) {}

void FakeStatusItem::run() {
  if (run_failure) throw std::runtime_error(run_failure);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      ran_to_stop_ = true;
      return;
    }
  }
  update_menu();
  for (const auto& step : script_) {
    if (stopped()) break;
    step(*this);
  }
  std::unique_lock lock(mutex_);
  ran_to_stop_ = changed_.wait_for(lock, kUnstoppedLoopLimit, [&] { return stopped_; });
}

void FakeStatusItem::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

void FakeStatusItem::update_menu() {
  // Built outside the lock: the computed entries are the launcher's code.
  auto built = build_menu(setup.menu);
  std::lock_guard lock(mutex_);
  builds_.push_back(std::move(built));
}

void FakeStatusItem::notify(const std::string& message, const std::string& title, std::function<void()> on_click) {
  const Notification shown{message, title};
  if (on_notify) on_notify(shown);
  {
    std::lock_guard lock(mutex_);
    notifications_.push_back(shown);
    clicks_.push_back(std::move(on_click));
  }
  changed_.notify_all();
  if (notify_fails) throw std::runtime_error("no notification service");
}

void FakeStatusItem::choose(std::string_view text) {
  for (const auto& line : last_build()) {
    if (!line.separator && line.text == text) {
      if (line.action) line.action();
      update_menu();
      return;
    }
  }
  throw std::logic_error("no menu entry " + std::string(text));
}

bool FakeStatusItem::click(std::size_t index) {
  std::function<void()> on_click;
  {
    std::lock_guard lock(mutex_);
    on_click = clicks_.at(index);
  }
  if (!on_click) return false;
  on_click();
  update_menu();
  return true;
}

std::vector<std::vector<BuiltMenuLine>> FakeStatusItem::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::vector<BuiltMenuLine> FakeStatusItem::last_build() const {
  std::lock_guard lock(mutex_);
  if (builds_.empty()) throw std::logic_error("the menu was never built");
  return builds_.back();
}

std::vector<FakeStatusItem::Notification> FakeStatusItem::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<FakeStatusItem::Notification> FakeStatusItem::wait_for_notifications(
    std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return notifications_.size() >= count; });
  return notifications_;
}

bool FakeStatusItem::ran_to_stop() const {
  std::lock_guard lock(mutex_);
  return ran_to_stop_;
}

bool FakeStatusItem::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

FakeStatusItem::Step choose(std::string text) {
  return [text = std::move(text)](FakeStatusItem& item) { item.choose(text); };
}

bool FakeStatusItemFactory::host_ready() {
  ++host_asks;
  return !host_is_there || host_is_there();
}

std::shared_ptr<StatusItem> FakeStatusItemFactory::create(StatusItemSetup setup) {
  if (create_failure) create_failure();
  item = std::make_shared<FakeStatusItem>(std::move(setup), script);
  item->run_failure = run_failure;
  return item;
}

}  // namespace ketrona::testing
