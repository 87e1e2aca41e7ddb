#include <QtCore/QCoreApplication>
#include <QtWidgets/QSystemTrayIcon>
#include <stdexcept>

#include "platform/desktop/qt/qt_status_item.h"
#include "platform/desktop/qt/toolkit.h"
#include "platform/desktop/qt/tray_host.h"

namespace ketrona {
namespace {

class QtStatusItemFactory final : public StatusItemFactory {
 public:
  QtStatusItemFactory(const OsProfile& profile, const UserEnvironment& env, Spawner& spawner)
      : profile_(profile), env_(env), spawner_(spawner) {}

  bool host_ready() override {
    start();
    return host_->ready();
  }

  std::shared_ptr<StatusItem> create(StatusItemSetup setup) override {
    start();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) throw std::runtime_error("no system tray available");
    QCoreApplication::setApplicationName(QString::fromStdString(setup.identifier));
    return std::make_shared<QtStatusItem>(std::move(setup), spawner_, profile_);
  }

 private:
  void start() {
    if (!env_.has_display) throw std::runtime_error("no display");
    start_toolkit(env_);
    if (!host_) host_ = std::make_unique<TrayHostWatch>(env_);
  }

  const OsProfile& profile_;
  const UserEnvironment& env_;
  Spawner& spawner_;
  std::unique_ptr<TrayHostWatch> host_;
};

}  // namespace

std::unique_ptr<StatusItemFactory> make_status_item_factory(const OsProfile& profile, const UserEnvironment& env,
                                                            Spawner& spawner) {
  return std::make_unique<QtStatusItemFactory>(profile, env, spawner);
}

}  // namespace ketrona
