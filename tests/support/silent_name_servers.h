#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ketrona::testing {

// What a run in a network of its own came to.
struct SilentNetworkRun {
  bool isolated = false;  // false: this system allows no private namespaces here, and nothing ran
  std::string failure;    // what went wrong in setting up or in the body; empty when nothing did
  std::string report;     // what the body returned
  int queries = 0;        // name queries that reached the silent name servers
};

// Runs body in a child process with a network of its own that has only its loopback up, and, in a
// mount namespace of its own, an /etc/resolv.conf naming `servers` name servers on 127.0.0.2 and up
// that take every query and never answer, with the resolver options `options` (e.g. "timeout:3");
// /etc/nsswitch.conf asks files, then those servers. Nothing outside the child sees any of it. The
// child is killed, by its id, when it has not ended within `limit`.
SilentNetworkRun run_with_silent_name_servers(int servers, const std::string& options,
                                              const std::function<std::string()>& body, std::chrono::seconds limit);

}  // namespace ketrona::testing
