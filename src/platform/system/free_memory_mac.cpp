#include <malloc/malloc.h>

#include "platform/system/free_memory.h"

namespace ketrona {

void release_free_memory() noexcept { malloc_zone_pressure_relief(nullptr, 0); }

}  // namespace ketrona
