#pragma once

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace ketrona {

// Notifications posted as the launcher's own, so that the desktop shows them with its name and icon,
// files them under it in its settings and tells it of a click: the desktop notification protocol on
// the session bus (Linux), the user notification center of the app bundle (macOS). Made on the main
// thread once the application object exists.
class AppNotifications {
 public:
  // `app_name`: the name a notification server shows (Linux). Clicks run on the thread of `main_thread`.
  AppNotifications(const std::string& app_name, QObject& main_thread);
  ~AppNotifications();
  AppNotifications(const AppNotifications&) = delete;
  AppNotifications& operator=(const AppNotifications&) = delete;

  // Shows one, waiting up to kNotificationToolDeadline for the desktop to take it. False when it did
  // not: no notification server, a refusal, no permission, or outside an app bundle. A click on it runs
  // `on_click`, when there is one, on the main thread; any other click only closes it. Any thread.
  bool show(const std::string& title, const std::string& body, std::function<void()> on_click);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ketrona
