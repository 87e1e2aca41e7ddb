#include <malloc.h>

#include "platform/system/free_memory.h"

namespace ketrona {

void release_free_memory() noexcept { malloc_trim(0); }

}  // namespace ketrona
