#include "platform/desktop/qt/tray_host.h"

namespace ketrona {

// The menu bar is always there.
struct TrayHostWatch::State {};

TrayHostWatch::TrayHostWatch(const UserEnvironment&) {}
TrayHostWatch::~TrayHostWatch() = default;

bool TrayHostWatch::ready() { return true; }

}  // namespace ketrona
