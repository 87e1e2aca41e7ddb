#include <fstream>
#include <string>

#include "platform/os/machine_id.h"

namespace ketrona {

std::string read_platform_machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in && std::getline(in, id) && !id.empty()) return id;
  }
  return "";
}

}  // namespace ketrona
