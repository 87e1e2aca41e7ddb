#include "platform/desktop/qt/toolkit.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ketrona {
namespace {

// Qt aborts the process when no platform plugin starts. Offscreen always starts, so it goes last in
// the list Qt tries; landing on it means the session has no usable display.
constexpr const char* kLastResortPlatform = "offscreen";

std::vector<std::string> toolkit_arguments([[maybe_unused]] const UserEnvironment& env) {
  std::vector<std::string> args{"ketrona-launcher"};
#ifndef __APPLE__
  std::string platforms = env.qt_platforms;
  if (platforms.empty()) {
    if (!env.wayland_display.empty()) platforms += "wayland;";
    if (!env.x_display.empty()) platforms += "xcb;";
  } else {
    platforms += ';';
  }
  args.insert(args.end(), {"-platform", platforms + kLastResortPlatform});
#endif
  return args;
}

// The one application object of the process. Qt keeps references to argc and argv for its lifetime,
// so they live beside it.
struct Toolkit {
  explicit Toolkit(const UserEnvironment& env) : args(toolkit_arguments(env)), argc(static_cast<int>(args.size())) {
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    app = std::make_unique<QApplication>(argc, argv.data());
    QApplication::setQuitOnLastWindowClosed(false);
  }
  std::vector<std::string> args;
  int argc;
  std::vector<char*> argv;
  std::unique_ptr<QApplication> app;
};

}  // namespace

void start_toolkit(const UserEnvironment& env) {
  // Never destroyed: the launcher ends through _exit, and Qt allows a single application object.
  [[maybe_unused]] static const Toolkit* const toolkit = new Toolkit(env);
  if (QGuiApplication::platformName() == QLatin1String(kLastResortPlatform)) {
    throw std::runtime_error("cannot connect to the display");
  }
}

}  // namespace ketrona
