#include "platform/network/os_trust_anchors.h"

namespace ketrona {

std::optional<std::vector<std::string>> read_os_trust_anchors() { return std::nullopt; }

}  // namespace ketrona
