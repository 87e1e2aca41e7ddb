#include "core/context.h"

#include "core/event_log.h"

namespace ketrona {

void Context::log(std::string_view level, std::string_view message) const { event_log.append(level, message); }

}  // namespace ketrona
