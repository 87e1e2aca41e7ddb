#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ketrona::testing {

// A TCP socket on 127.0.0.1 and its port.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

// Raw TCP listeners on 127.0.0.1 for faults that a real HTTP server cannot be made to commit.
// Everything they hold is closed by their destructors.

// Takes one connection at a time: reads the request head (or the first bytes of a TLS hello), sends a
// fixed answer (which may be empty or cut short), then ends the connection as told.
class MisbehavingServer {
 public:
  enum class Ending {
    kStaySilent,  // keep the connection open and send nothing more until destroyed
    kClose,       // an orderly close (FIN)
    kReset,       // an abortive close (RST)
  };

  MisbehavingServer(std::string answer, Ending ending);
  ~MisbehavingServer();
  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  [[nodiscard]] int port() const { return listener_.port; }
  [[nodiscard]] std::string url(std::string_view scheme = "http") const;  // "http://127.0.0.1:PORT"

 private:
  void serve();
  void answer(int connection);
  // Waits up to a short slice for fd to become readable; false once the server is stopping.
  bool wait_readable(int fd, bool& readable) const;

  std::string answer_;
  Ending ending_;
  LoopbackSocket listener_;
  std::vector<int> held_;  // silent connections, owned by the serving thread until it ends
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A listener whose accept queue is full and never drained: a new connection cannot complete.
class UnacceptingListener {
 public:
  UnacceptingListener();
  ~UnacceptingListener();
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  [[nodiscard]] int port() const { return listener_.port; }
  [[nodiscard]] std::string url(std::string_view scheme = "https") const;

 private:
  void close_all();

  LoopbackSocket listener_;
  std::vector<int> queued_;  // connections that fill the queue
};

// A loopback port on which nothing listens: bound for its number, then released at once.
int refused_port();

}  // namespace ketrona::testing
