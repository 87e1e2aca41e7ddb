#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/misbehaving_server.h"

namespace ketrona::testing {

// A forward proxy on 127.0.0.1 as company networks run them for https: it answers CONNECT alone and
// then relays the tunnel both ways. It records each CONNECT's target and the local port that each
// tunnel leaves from, so that a server can tell which of its requests came through it. It may ask
// for a login and may refuse every CONNECT; it tunnels to 127.0.0.1 (or localhost) only. The destructor ends every
// tunnel and joins its threads.
class ConnectProxy {
 public:
  struct Options {
    std::string login = {};  // "user:password" that Proxy-Authorization must carry (Basic); empty for none
    int refuse_with = 0;     // a status to answer every CONNECT with instead of tunnelling; 0 for none
  };

  explicit ConnectProxy(Options options);
  ConnectProxy() : ConnectProxy(Options{}) {}
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  [[nodiscard]] int port() const { return listener_.port; }
  [[nodiscard]] std::string url() const { return loopback_url("http", listener_.port); }
  // "host:port" of each CONNECT, in the order they came, whether tunnelled or not.
  [[nodiscard]] std::vector<std::string> targets() const;
  // Whether a tunnel left from this local port: a request that a server saw from this port came
  // through the proxy.
  [[nodiscard]] bool carried(int port) const;

 private:
  void serve();
  void tunnel(int client);
  // The answer to a CONNECT head, or "" when it may pass; records the target.
  std::string refusal(const std::string& head);

  const Options options_;
  LoopbackSocket listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;  // guarded by mutex_
  std::set<int> ports_;               // guarded by mutex_
  std::vector<std::thread> tunnels_;  // the serving thread's, joined once it has ended
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ketrona::testing
