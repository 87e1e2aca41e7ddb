// A stand-in app-mode browser for the start-up benchmark: writes the moment it started (seconds on the
// monotonic clock) to the file named by KETRONA_BENCH_STAMP, then ends. Kept tiny, so that its own
// start adds as little as possible to the launcher's figure.
#include <time.h>

#include <cstdio>
#include <cstdlib>

int main() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* file = std::getenv("KETRONA_BENCH_STAMP");  // NOLINT(concurrency-mt-unsafe): one thread
  if (file == nullptr) return 2;
  std::FILE* out = std::fopen(file, "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
  return std::fclose(out) == 0 ? 0 : 1;
}
