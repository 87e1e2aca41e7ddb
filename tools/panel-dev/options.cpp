#include "options.h"

#include <charconv>
#include <map>
#include <string_view>

#include "build_config.h"

namespace ketrona::panel_dev {
namespace {

int parse_port(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    throw UsageError("not a TCP port: " + std::string(text));
  }
  return port;
}

// "127.0.0.1:8443" or "[::1]:8443".
void parse_listen(std::string_view text, Options& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) throw UsageError("--listen wants HOST:PORT");
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') throw UsageError("--listen wants [IPV6]:PORT for an IPv6 address");
    host = host.substr(1, host.size() - 2);
  }
  options.host = std::string(host);
  options.port = parse_port(text.substr(colon + 1));
}

std::size_t parse_count(std::string_view text) {
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw UsageError("--since wants a number of events");
  }
  return count;
}

std::chrono::seconds parse_seconds(std::string_view text) {
  long long seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0) {
    throw UsageError("--token-ttl wants a number of seconds");
  }
  return std::chrono::seconds(seconds);
}

const std::map<std::string_view, Command>& commands() {
  static const std::map<std::string_view, Command> table = {{"notify", Command::kNotify},
                                                            {"maintenance", Command::kMaintenance},
                                                            {"offer-update", Command::kOfferUpdate},
                                                            {"events", Command::kEvents},
                                                            {"report", Command::kReport}};
  return table;
}

void require(bool present, const char* what) {
  if (!present) throw UsageError(std::string("missing ") + what);
}

void check_complete(const Options& o) {
  const bool notify_options = o.hwid || o.title || o.body;
  const bool maintenance_options = o.active || o.privileged;
  const bool update_options = o.version || o.file || o.key || o.signed_version;
  if (notify_options && o.command != Command::kNotify) throw UsageError("--hwid, --title and --body belong to notify");
  if (maintenance_options && o.command != Command::kMaintenance)
    throw UsageError("--active and --privileged belong to maintenance");
  if (update_options && o.command != Command::kOfferUpdate)
    throw UsageError("--version, --file, --key and --signed-version belong to offer-update");
  if (o.since != 0 && o.command != Command::kReport) throw UsageError("--since belongs to report");
  if (o.port == 0 && o.command != Command::kServe) throw UsageError("port 0 only makes sense when serving");
  if (o.command == Command::kNotify) require(o.title.has_value(), "--title");
  if (o.command == Command::kMaintenance) require(o.active.has_value(), "--active");
  if (o.command == Command::kOfferUpdate) {
    require(o.version.has_value(), "--version");
    require(o.file.has_value(), "--file");
    if (o.signed_version && !o.key) throw UsageError("--signed-version wants --key");
  }
}

}  // namespace

std::filesystem::path default_state_dir() {
  const std::filesystem::path ca_file(build::kExtraCaFile);
  return ca_file.empty() ? std::filesystem::path("panel-dev-state") : ca_file.parent_path();
}

Options parse_options(std::span<char* const> args) {
  Options options;
  options.state_dir = default_state_dir();
  std::size_t i = 0;
  if (!args.empty()) {
    if (const auto it = commands().find(args[0]); it != commands().end()) {
      options.command = it->second;
      i = 1;
    }
  }
  for (; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name == "--help" || name == "-h") {
      options.command = Command::kHelp;
      return options;
    }
    if (i + 1 >= args.size()) throw UsageError("unknown option or missing value: " + std::string(name));
    const std::string value = args[++i];
    if (name == "--listen") parse_listen(value, options);
    else if (name == "--state-dir") options.state_dir = value;
    else if (name == "--token-ttl") options.token_ttl = parse_seconds(value);
    else if (name == "--hwid") options.hwid = value;
    else if (name == "--title") options.title = value;
    else if (name == "--body") options.body = value;
    else if (name == "--active") options.active = value;
    else if (name == "--privileged") options.privileged = value;
    else if (name == "--version") options.version = value;
    else if (name == "--file") options.file = value;
    else if (name == "--key") options.key = value;
    else if (name == "--signed-version") options.signed_version = value;
    else if (name == "--since") options.since = parse_count(value);
    else throw UsageError("unknown option: " + std::string(name));
  }
  check_complete(options);
  return options;
}

std::string usage_text() {
  return R"(usage: panel-dev [--listen HOST:PORT] [--state-dir DIR] [--token-ttl SECONDS]
       panel-dev notify --title TEXT [--body TEXT] [--hwid ID] [--listen HOST:PORT] [--state-dir DIR]
       panel-dev maintenance --active VALUE [--privileged VALUE] [--listen ...] [--state-dir ...]
       panel-dev offer-update --version V --file PATH [--key PEM [--signed-version V2]] [--listen ...]
                              [--state-dir ...]
       panel-dev events [--listen ...] [--state-dir ...]
       panel-dev report [--since N] [--listen ...] [--state-dir ...]

A local HTTPS stand-in for the Ketrona panel service, for development, `./dev run` and tests.
Everything it knows lives in memory and ends with it. Each request it sees is printed on standard
output, one line each; tokens appear as their first 6 characters, devices masked.

On first start it makes a CA and a server certificate for 127.0.0.1, ::1 and localhost in the state
directory and keeps them; a launcher built with the default settings trusts that CA as it is. The CA
can vouch for those names alone. The state directory is made for its owner only (0700); one that
another user owns, or that its group or others may write to, is refused.

The service:
  POST /api/register-token  member types, token form and signature (the build's HMAC key)
                            are checked: 200, else 400 or 403 with the reason
  GET  /modules/login?t=    signs in once with a registered token, within --token-ttl seconds
  GET  /api/launcher/poll?hwid=&since_id=   queued notifications for the device, newer than since_id
  GET  /api/maintenance-status, /maintenance, /api/downloads, /downloads/FILE

The admin side (loopback clients only; header Authorization: Bearer <STATE_DIR/admin-token>,
a fresh random token written at each start, readable by its owner only):
  POST /admin/notify       {"hwid"?, "title", "body"?}   without hwid: every device
  POST /admin/maintenance  {"active", "privileged"?}      values as the status answer shows them
  POST /admin/update       {"version", "file", "mac_signature"?, "linux_signature"?}
                           offers that file under /downloads/, with its signatures
  GET  /admin/events       every request seen, one JSON object a line
The subcommands call these for you against a running panel-dev. `report` tells what the service saw
of a launcher session (a token registered, its login page consumed, notifications delivered), leaving
out the first N events; its status is 0 when all three happened.

Options:
  --listen HOST:PORT   where to listen, or where the running service is (default 127.0.0.1:8443;
                       [::1]:PORT for IPv6; port 0 picks a free one and prints it)
  --state-dir DIR      certificates and admin token (default: )" +
         default_state_dir().string() + R"()
  --token-ttl SECONDS  how long a registered token stays good for sign-in (default 120)
  --hwid ID            notify only this device
  --title, --body      the notification
  --active, --privileged  a JSON value (true, false, 1, '"false"') or else a text
  --version, --file    the offered version and the file served for it
  --key PEM            offer-update: sign the file with this release key (ketrona-sign keygen) for
                       each platform, so that a launcher built with its public key accepts it
  --signed-version V2  offer-update: sign it as version V2 instead: a wrongly signed offer, as a
                       re-offered old release would be, which such a launcher refuses
  --since N            report: leave out the first N events (count them with `events | wc -l`)
  --help               this text
)";
}

}  // namespace ketrona::panel_dev
