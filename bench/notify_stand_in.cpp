// A stand-in for the desktop's notification tool in the soak benchmark: adds one line to the file
// named by KETRONA_BENCH_NOTIFIED for each notification, then ends. Kept tiny, so that showing a
// notification costs the launcher what starting and waiting for a child costs, and little more.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main() {
  const char* file = std::getenv("KETRONA_BENCH_NOTIFIED");  // NOLINT(concurrency-mt-unsafe): one thread
  if (file == nullptr) return 2;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool written = ::write(fd, "\n", 1) == 1;
  return ::close(fd) == 0 && written ? 0 : 1;
}
