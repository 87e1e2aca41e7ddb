#pragma once

#include <atomic>
#include <chrono>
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

// A socket listening on an ephemeral port of 127.0.0.1; throws when there is none.
LoopbackSocket listen_loopback(int backlog);
// Sends all of `data` unless the peer has gone away.
void send_all(int fd, std::string_view data);
// "scheme://127.0.0.1:PORT"
std::string loopback_url(std::string_view scheme, int port);

// Raw TCP listeners on 127.0.0.1 for faults that a real HTTP server cannot be made to commit.
// Everything they hold is closed by their destructors.

// Takes one connection at a time: reads the request head (or the first bytes of a TLS hello), sends a
// fixed answer (which may be empty or cut short), at once or trickled byte by byte, then ends the
// connection as told.
class MisbehavingServer {
 public:
  enum class Ending {
    kStaySilent,  // keep the connection open and send nothing more until destroyed
    kClose,       // an orderly close (FIN)
    kReset,       // an abortive close (RST)
  };

  // byte_pause: when not zero, the answer goes out one byte at a time with this pause before each.
  MisbehavingServer(std::string answer, Ending ending, std::chrono::milliseconds byte_pause = {});
  ~MisbehavingServer();
  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  [[nodiscard]] int port() const { return listener_.port; }
  [[nodiscard]] std::string url(std::string_view scheme = "http") const;  // "http://127.0.0.1:PORT"
  // Requests (or TLS hellos) that reached the server so far.
  [[nodiscard]] int requests() const { return requests_; }

 private:
  void serve();
  void answer(int connection);
  // Sends the answer byte by byte; false when the client went away or the server is stopping.
  bool trickle(int connection) const;
  // Waits up to a short slice for fd to become readable; false once the server is stopping.
  bool wait_readable(int fd, bool& readable) const;

  std::string answer_;
  Ending ending_;
  std::chrono::milliseconds byte_pause_;
  std::atomic<int> requests_{0};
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
