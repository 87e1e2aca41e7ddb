#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "update/sha256_stream.h"

namespace ketrona {

// SHA-256 computed on a thread of its own while the caller goes on: the caller (a download's transfer
// thread) only copies its bytes into batches, so hashing costs the transfer no time where another core
// is free. At most a few batches wait at once, so memory stays flat however much is hashed.
class BackgroundSha256 {
 public:
  // Throws std::system_error when no thread can be had, std::runtime_error without a digest.
  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // Waits while the hashing thread is behind by the most batches allowed.
  void add(std::string_view bytes);
  // The digest of everything added, as 64 lower-case hexadecimal digits, once the thread has caught
  // up. Nothing may be added after.
  std::string finish_hex();

 private:
  void hash_batches();
  void hand_over_filling();

  Sha256Stream digest_;  // used by the hashing thread only, until it has ended
  std::string filling_;  // the batch being filled by the caller
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;  // full batches, oldest first
  std::vector<std::string> spare_;   // hashed batches, kept for reuse
  bool no_more_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace ketrona
