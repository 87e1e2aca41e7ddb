#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status_item.h"

namespace ketrona::testing {

// A status item without a display: run() builds the menu, then plays a script of user steps one at a
// time, rebuilding after every chosen entry as the real facility does, until stop() is called.
class FakeStatusItem final : public StatusItem {
 public:
  using Step = std::function<void(FakeStatusItem&)>;

  FakeStatusItem(StatusItemSetup item_spec, std::vector<Step> script)
      : setup(std::move(item_spec)), script_(std::move(script)) {}

  void run() override {
    if (run_failure) throw std::runtime_error(run_failure);
    running_ = true;
    update_menu();
    for (const auto& step : script_) {
      if (!running_) break;
      step(*this);
    }
    ran_to_stop = !running_;
    running_ = false;
  }
  void stop() override { running_ = false; }
  void update_menu() override { builds.push_back(build_menu(setup.menu)); }
  void notify(const std::string& message, const std::string& title) override {
    notifications.push_back(title + ": " + message);
  }

  // The user chooses the entry with this text in the menu as it was last built.
  void choose(std::string_view text) {
    for (const auto& line : builds.back()) {
      if (!line.separator && line.text == text) {
        if (line.action) line.action();
        update_menu();
        return;
      }
    }
    throw std::logic_error("no menu entry " + std::string(text));
  }

  StatusItemSetup setup;
  std::vector<std::vector<BuiltMenuLine>> builds;
  std::vector<std::string> notifications;
  bool ran_to_stop = false;
  const char* run_failure = nullptr;

 private:
  std::vector<Step> script_;
  bool running_ = false;
};

inline FakeStatusItem::Step choose(std::string text) {
  return [text = std::move(text)](FakeStatusItem& item) { item.choose(text); };
}

// Hands out one FakeStatusItem playing `script`, or throws what `create_failure` says.
class FakeStatusItemFactory final : public StatusItemFactory {
 public:
  std::shared_ptr<StatusItem> create(StatusItemSetup setup) override {
    if (create_failure) create_failure();
    item = std::make_shared<FakeStatusItem>(std::move(setup), script);
    item->run_failure = run_failure;
    return item;
  }

  std::vector<FakeStatusItem::Step> script;
  std::function<void()> create_failure;
  const char* run_failure = nullptr;
  std::shared_ptr<FakeStatusItem> item;
};

}  // namespace ketrona::testing
