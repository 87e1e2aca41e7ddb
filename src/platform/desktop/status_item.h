#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop/png_image.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"
#include "platform/system/user_environment.h"

namespace ketrona {

// The menu-bar (macOS) or tray (Linux) item. run() belongs to the main thread; stop(), update_menu()
// and notify() may be called from any thread.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // Builds the menu, shows the item and blocks until stop(); then removes the item. Returns at once,
  // having shown nothing, when stop() came first.
  virtual void run() = 0;
  // Ends the loop, whenever it comes and from any thread: a running loop once the menu action under
  // way has finished, a loop that has not started as soon as run() is called. Once run() has returned
  // it does nothing.
  virtual void stop() = 0;
  // Rebuilds the whole menu, evaluating computed texts and check marks afresh.
  virtual void update_menu() = 0;
  // Shows a desktop notification; throws std::runtime_error when it cannot. A click on it runs
  // `on_click` on the main thread, as a menu action runs; with none, a click only closes it.
  virtual void notify(const std::string& message, const std::string& title, std::function<void()> on_click) = 0;
};

// A menu value that is either fixed or computed afresh each time the menu is built.
template <class T>
class MenuValue {
 public:
  template <class F>
  requires std::invocable<const F&> && std::convertible_to<std::invoke_result_t<const F&>, T> MenuValue(F computed)
      : get_(std::move(computed)) {}

  template <class V>
  requires std::convertible_to<V, T> &&(!std::invocable<const V&>)MenuValue(V fixed)
      : get_([value = T(std::move(fixed))] { return value; }) {}

  T operator()() const { return get_(); }

 private:
  std::function<T()> get_;
};

struct MenuEntry {
  MenuValue<std::string> text;
  std::function<void()> action{};            // run on the main thread when the entry is chosen
  std::optional<MenuValue<bool>> checked{};  // nothing: the entry is not checkable
  bool is_default = false;                   // drawn in bold
  bool enabled = true;
};

struct MenuSeparator {};

using MenuDescription = std::vector<std::variant<MenuEntry, MenuSeparator>>;

// One line of a built menu: its values evaluated, separators at the ends or doubled left out.
struct BuiltMenuLine {
  bool separator = false;
  std::string text{};
  std::optional<bool> checked{};
  bool is_default = false;
  bool enabled = true;
  std::function<void()> action{};
};

std::vector<BuiltMenuLine> build_menu(const MenuDescription& menu);

struct StatusItemSetup {
  std::string identifier;
  RgbaImage image;    // any size; the facility fits it to the bar
  std::string title;  // shown as the tooltip
  MenuDescription menu;
  // What follows the loop when the platform ends the process under it (its display went away) instead
  // of letting run() return: called on the exiting thread, in place of the exit handlers (see
  // platform/system/exit_diversion.h). None: the platform's own ending.
  void (*on_display_lost)() = nullptr;
};

class StatusItemFactory {
 public:
  virtual ~StatusItemFactory() = default;
  // Whether a tray host is there to show the item in, asked without committing to one: true, or false
  // while the display has none yet (a panel that starts after the launcher brings one), so it can be
  // asked again. Throws std::runtime_error with the reason when this session can never show the item
  // (no display, a toolkit that cannot start).
  virtual bool host_ready() = 0;
  // Creates the item without showing it. Throws std::runtime_error with the reason when this session
  // has no place for one (no display, no tray host, a toolkit that cannot start).
  virtual std::shared_ptr<StatusItem> create(StatusItemSetup setup) = 0;
};

// The facility of the status-item library linked into the program. Keeps references to its arguments.
std::unique_ptr<StatusItemFactory> make_status_item_factory(const OsProfile& profile, const UserEnvironment& env,
                                                            Spawner& spawner);

}  // namespace ketrona
