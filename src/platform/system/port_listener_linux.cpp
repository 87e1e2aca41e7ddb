#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/system/port_listener.h"

namespace ketrona {
namespace {

constexpr std::string_view kListening = "0A";  // TCP_LISTEN, as the kernel writes the state

struct Listening {
  uid_t uid = 0;
  std::string inode;
};

std::optional<std::uint32_t> hex_word(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Whether the kernel's "ADDRESS" of a table takes connections to 127.0.0.1. The kernel writes the
// address's bytes as it holds them, a 32-bit word at a time in the machine's order: the word read back
// is the address as the socket calls keep it.
bool takes_ipv4_loopback(std::string_view address) {
  if (address.size() == 8) {
    const auto word = hex_word(address);
    return word && (*word == htonl(INADDR_LOOPBACK) || *word == htonl(INADDR_ANY));
  }
  if (address.size() != 32) return false;
  in6_addr ip{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto word = hex_word(address.substr(i * 8, 8));
    if (!word) return false;
    std::memcpy(&ip.s6_addr[i * 4], &*word, 4);
  }
  // Every address (a socket that also takes IPv4), or 127.0.0.1 written as an IPv6 address.
  in6_addr mapped_loopback{};
  mapped_loopback.s6_addr[10] = mapped_loopback.s6_addr[11] = 0xFF;
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  std::memcpy(&mapped_loopback.s6_addr[12], &loopback, 4);
  return IN6_IS_ADDR_UNSPECIFIED(&ip) || std::memcmp(&ip, &mapped_loopback, sizeof ip) == 0;
}

// The first listener on the port in one of the kernel's tables (/proc/net/tcp, tcp6): lines of
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...".
std::optional<Listening> listening_in(const std::filesystem::path& table, std::uint16_t port) {
  std::ifstream lines(table);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, timeout;
    Listening found;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> found.uid >> timeout >>
          found.inode)) {
      continue;
    }
    const auto colon = local.rfind(':');
    if (state != kListening || colon == std::string::npos) continue;
    const auto local_port = hex_word(std::string_view(local).substr(colon + 1));
    if (local_port == port && takes_ipv4_loopback(std::string_view(local).substr(0, colon))) return found;
  }
  return std::nullopt;
}

// The process of this user's that holds the socket: only one's own descriptors can be read. Processes
// come and go meanwhile; one that went is passed over.
void find_holder(const std::string& inode, PortListener& listener) {
  const std::string target = "socket:[" + inode + "]";
  std::error_code ec;
  for (std::filesystem::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
    const std::string pid = process->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (std::filesystem::directory_iterator fd(process->path() / "fd", fd_ec); !fd_ec && fd != end;
         fd.increment(fd_ec)) {
      std::error_code link_ec;
      if (std::filesystem::read_symlink(fd->path(), link_ec).string() != target) continue;
      listener.pid = static_cast<pid_t>(std::stol(pid));
      // The executable's own name; the kernel's short name (cut to 15 characters) when that is gone.
      listener.program = std::filesystem::read_symlink(process->path() / "exe", link_ec).filename().string();
      if (listener.program.empty()) std::getline(std::ifstream(process->path() / "comm"), listener.program);
      return;
    }
  }
}

}  // namespace

std::optional<PortListener> loopback_listener(std::uint16_t port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (const auto found = listening_in(table, port)) {
      PortListener listener{.uid = found->uid};
      if (found->uid == ::geteuid()) find_holder(found->inode, listener);
      return listener;
    }
  }
  return std::nullopt;
}

}  // namespace ketrona
