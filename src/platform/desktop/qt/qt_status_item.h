#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/status_item.h"

class QMenu;
class QObject;
class QSystemTrayIcon;

namespace ketrona {

class AppNotifications;

// The status item over QSystemTrayIcon and QMenu. Created on the main thread once the application
// object exists; every Qt object here belongs to that thread, and calls from other threads are queued.
class QtStatusItem final : public StatusItem {
 public:
  QtStatusItem(StatusItemSetup setup, Spawner& spawner, const OsProfile& profile);
  ~QtStatusItem() override;
  QtStatusItem(const QtStatusItem&) = delete;
  QtStatusItem& operator=(const QtStatusItem&) = delete;

  void run() override;
  void stop() override;
  void update_menu() override;
  // The launcher's own notification, once the desktop takes it; else the profile's tool.
  void notify(const std::string& message, const std::string& title, std::function<void()> on_click) override;

  // The toolkit objects, for tests that drive the real menu.
  [[nodiscard]] QMenu& menu() const { return *menu_; }
  [[nodiscard]] QSystemTrayIcon& tray_icon() const { return *tray_; }

 private:
  void rebuild();
  void choose(const std::function<void()>& action);

  MenuDescription description_;
  void (*on_display_lost_)();
  Spawner& spawner_;
  const OsProfile& profile_;
  std::unique_ptr<QObject> main_thread_;  // queued calls run on the main thread through it
  std::unique_ptr<AppNotifications> notifications_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::atomic<bool> stopped_{false};  // by stop(), whenever it came
};

}  // namespace ketrona
