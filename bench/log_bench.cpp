// Records per second of the scrambled log (log) from 1 and 4 threads, against a plain loop that
// opens, appends the same bytes and closes the file on the same file system, from as many threads:
// once without a lock, and once under one lock as log takes it around its open, write and close.
//
//   log_bench [--records N] [--dir DIR]      (defaults: 20000 records per round, the temporary directory)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/event_log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMessage = "Update check failed (continuing).";
constexpr int kRounds = 5;

const ketrona::LogKey kKey = ketrona::parse_log_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Runs `each(count)` on `threads` threads, `records` in all; returns records per second.
template <typename Body>
double rate(int threads, int records, const Body& each) {
  const int per_thread = records / threads;
  const auto started = Clock::now();
  std::vector<std::thread> running;
  running.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) running.emplace_back([&] { each(per_thread); });
  for (auto& thread : running) thread.join();
  const std::chrono::duration<double> elapsed = Clock::now() - started;
  return per_thread * threads / elapsed.count();
}

double launcher_rate(const fs::path& file, int threads, int records) {
  fs::remove(file);
  ketrona::EventLog log(file, kKey);
  return rate(threads, records, [&](int count) {
    for (int i = 0; i < count; ++i) log.append("WARN", kMessage);
  });
}

void append(const fs::path& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
  ::close(fd);
}

double plain_rate(const fs::path& file, int threads, int records, const std::string& line) {
  fs::remove(file);
  return rate(threads, records, [&](int count) {
    for (int i = 0; i < count; ++i) append(file, line);
  });
}

double locked_plain_rate(const fs::path& file, int threads, int records, const std::string& line) {
  fs::remove(file);
  std::mutex lock;
  return rate(threads, records, [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::lock_guard held(lock);
      append(file, line);
    }
  });
}

int run(int records, const fs::path& dir) {
  const fs::path file = dir / ("ketrona-log-bench-" + std::to_string(::getpid()) + ".log");
  // The same bytes the launcher appends for that message.
  std::tm when{};
  const std::string line = ketrona::log_record(ketrona::entry_text(when, "WARN", kMessage), kKey);

  std::printf("log_bench: %d records per round, median of %d rounds, in %s\n", records, kRounds, dir.c_str());
  std::printf("%-8s %14s %14s %7s %14s %7s\n", "threads", "append (rec/s)", "plain loop", "ratio", "plain, locked",
              "ratio");
  for (const int threads : {1, 4}) {
    std::vector<double> launcher, plain, locked;
    for (int round = 0; round < kRounds; ++round) {
      launcher.push_back(launcher_rate(file, threads, records));
      plain.push_back(plain_rate(file, threads, records, line));
      locked.push_back(locked_plain_rate(file, threads, records, line));
    }
    const double l = ketrona::bench::median(launcher);
    const double p = ketrona::bench::median(plain);
    const double k = ketrona::bench::median(locked);
    std::printf("%-8d %14.0f %14.0f %6.0f%% %14.0f %6.0f%%\n", threads, l, p, 100 * l / p, k, 100 * l / k);
  }
  std::printf("target: EventLog::append at least 80%% of the plain loop\n");
  fs::remove(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("log_bench", [&] {
    const ketrona::bench::BenchOptions options(argc, argv, {"--records", "--dir"},
                                               "usage: log_bench [--records N] [--dir DIR]");
    return run(static_cast<int>(options.number("--records", 20000, 4)),
               options.text("--dir", fs::temp_directory_path().string()));
  });
}
