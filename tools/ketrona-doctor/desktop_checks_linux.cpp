// The desktop as the launcher's toolkit finds it: Qt on the session's display, its session bus.
#include <QtCore/QtGlobal>
#include <QtGui/QGuiApplication>
#include <cstdlib>
#include <stdexcept>

#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/desktop_judgement.h"
#include "ketrona-doctor/system_facts.h"
#include "ketrona-doctor/wording.h"
#include "platform/desktop/qt/notification_server_linux.h"
#include "platform/desktop/qt/toolkit.h"
#include "platform/os/os_profile.h"

namespace ketrona::doctor {
namespace {

// Started once, as the launcher starts it; false when no display could be reached (Qt then stands on
// its offscreen platform, enough for its session bus connection).
bool toolkit_on_display(const UserEnvironment& env) {
  // Qt's own complaints (a runtime folder it had to make up, a display it could not open) are not the
  // user's to read: what they mean is in the checks' lines.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  try {
    start_toolkit(env);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing here sets the environment
  return value != nullptr ? value : "";
}

}  // namespace

CheckResult check_tray(const DoctorContext& ctx) {
  TraySession session;
  session.display = ctx.env.has_display && toolkit_on_display(ctx.env);
  session.desktop = variable("XDG_CURRENT_DESKTOP");
  if (session.display) {
    session.platform = QGuiApplication::platformName().toStdString();
    session.hosts = tray_hosts_present(ctx.env);
  }
  return judge_tray(session);
}

CheckResult check_notifications(const DoctorContext& ctx) {
  toolkit_on_display(ctx.env);  // the bus connection needs the application object, on a display or not
  return judge_notifications(find_notification_server(), ctx.profile.notify_tool,
                             find_program(ctx.profile.notify_tool));
}

std::string desktop_description() {
  std::string text = variable("XDG_CURRENT_DESKTOP");
  if (text.empty()) text = "no desktop named";
  if (const std::string session = variable("XDG_SESSION_TYPE"); !session.empty()) text += " (" + session + ")";
  const std::string platform = QGuiApplication::platformName().toStdString();
  if (!platform.empty()) text += ", the toolkit on " + platform;
  return outside_text(text);
}

std::string toolkit_version() { return std::string("Qt ") + qVersion(); }

}  // namespace ketrona::doctor
