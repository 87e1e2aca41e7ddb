#include "desktop/notification_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process_runner.h"

namespace ketrona::testing {

NotificationServer::NotificationServer(const DesktopUser& user, const std::map<std::string, std::string>& env,
                                       const SessionBus& bus, const std::filesystem::path& dir)
    : dir_(dir) {
  std::filesystem::create_directories(dir_);
  const auto record = dir_ / "shown.tsv";
  write_script(
      (dir_ / "record").string(),
      "printf '%s\\t%s\\t%s\\n' \"$DUNST_APP_NAME\" \"$DUNST_SUMMARY\" \"$DUNST_BODY\" >>'" + record.string() + "'");
  {
    // Placed below the tray, so that it never covers the icon a test clicks.
    std::ofstream config(dir_ / "dunstrc");
    config << "[global]\n    origin = top-right\n    offset = 10x80\n"
           << "[record]\n    appname = \"*\"\n    script = " << (dir_ / "record").string() << "\n";
  }
  std::ofstream(record).close();
  user.hand_over(dir_);

  dunst_.emplace(user.command(env, {"dunst", "-config", (dir_ / "dunstrc").string()}), EnvChanges{},
                 dir_ / "dunst.out");
  // Ready once it owns the notification service's name.
  const bool ready = eventually([&] { return bus.has_owner("org.freedesktop.Notifications"); }, 30s);
  if (!ready) throw std::runtime_error("dunst did not start");
}

std::vector<ShownNotification> NotificationServer::shown() const {
  std::vector<ShownNotification> all;
  std::ifstream in(dir_ / "shown.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    ShownNotification n;
    std::getline(fields, n.app, '\t');
    std::getline(fields, n.title, '\t');
    std::getline(fields, n.body);
    all.push_back(std::move(n));
  }
  return all;
}

}  // namespace ketrona::testing
