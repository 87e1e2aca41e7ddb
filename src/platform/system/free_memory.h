#pragma once

namespace ketrona {

// Hands the memory the process has freed back to the system. The allocator otherwise keeps it
// resident for reuse, and a program that stays for days would carry what its start-up once needed.
// It walks all free memory, so it is for rare moments, not for every request.
void release_free_memory() noexcept;

}  // namespace ketrona
