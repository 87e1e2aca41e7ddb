#pragma once

#include <string>

namespace ketrona {

// The menu-bar (macOS) or tray (Linux) item. run() and stop() belong to the main thread;
// update_menu() and notify() may be called from any thread.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // Builds the menu, shows the item and blocks until stop().
  virtual void run() = 0;
  // Ends the loop; from inside a menu action, run() returns once that action has finished.
  virtual void stop() = 0;
  // Rebuilds the whole menu, evaluating computed texts and check marks afresh.
  virtual void update_menu() = 0;
  // Shows a desktop notification; throws std::runtime_error when it cannot.
  virtual void notify(const std::string& message, const std::string& title) = 0;
};

}  // namespace ketrona
