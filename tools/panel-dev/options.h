#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace ketrona::panel_dev {

enum class Command { kServe, kNotify, kMaintenance, kOfferUpdate, kEvents, kReport, kHelp };

struct Options {
  Command command = Command::kServe;
  std::string host = "127.0.0.1";
  int port = 8443;  // 0: any free port (serve only)
  std::filesystem::path state_dir;
  std::chrono::seconds token_ttl{120};

  std::optional<std::string> hwid;            // notify
  std::optional<std::string> title;           // notify
  std::optional<std::string> body;            // notify
  std::optional<std::string> active;          // maintenance: a JSON value, else text
  std::optional<std::string> privileged;      // maintenance
  std::optional<std::string> version;         // offer-update
  std::optional<std::filesystem::path> file;  // offer-update
  std::optional<std::filesystem::path> key;   // offer-update: the release key that signs the image
  std::optional<std::string> signed_version;  // offer-update: the version signed, when not the offered one
  std::size_t since = 0;                      // report: events before this many are left out
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The state directory a build's launcher trusts by default: where its extra CA file lies.
std::filesystem::path default_state_dir();

// args without the program name. Throws UsageError.
Options parse_options(std::span<char* const> args);

std::string usage_text();

}  // namespace ketrona::panel_dev
