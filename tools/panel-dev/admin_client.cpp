#include "admin_client.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "admin_token.h"
#include "ketrona-sign/release_key.h"
#include "platform/os/os_profile.h"
#include "session_report.h"
#include "state_dir.h"

namespace ketrona::panel_dev {
namespace {

// A JSON value as given on the command line, else the text itself.
nlohmann::json json_or_text(const std::string& text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json(text) : value;
}

// Where the running service answers: a wildcard listen address is reached over loopback.
std::string reachable_host(const std::string& host) {
  if (host == "0.0.0.0" || host.empty()) return "127.0.0.1";
  if (host == "::") return "::1";
  return host;
}

std::vector<nlohmann::json> events_after(const std::string& lines, std::size_t since) {
  std::vector<nlohmann::json> events;
  std::istringstream in(lines);
  std::size_t seen = 0;
  for (std::string line; std::getline(in, line);) {
    if (seen++ >= since) events.push_back(nlohmann::json::parse(line));
  }
  return events;
}

// The offer of an image, signed for each platform when a release key is given.
nlohmann::json update_offer(const Options& options) {
  const auto file = std::filesystem::absolute(*options.file);
  nlohmann::json offer = {{"version", *options.version}, {"file", file.string()}};
  if (options.key) {
    const auto key = signing::ReleaseKey::load(*options.key);
    const std::string& version = options.signed_version ? *options.signed_version : *options.version;
    for (const OsProfile& profile : {macos_profile(), linux_profile()}) {
      offer[profile.update_member + "_signature"] = signing::image_signature(key, version, profile.platform_tag, file);
    }
  }
  return offer;
}

int print_report(const std::vector<nlohmann::json>& events, std::ostream& out) {
  const SessionReport report = session_report(events);
  for (const auto& line : report.lines) out << "  " << line << '\n';
  return report.complete ? 0 : 1;
}

}  // namespace

int run_admin_command(const Options& options, std::ostream& out, std::ostream& err) {
  check_state_dir(options.state_dir);  // it names the CA this client trusts and holds the token it sends
  httplib::SSLClient client(reachable_host(options.host), options.port);
  client.set_ca_cert_path((options.state_dir / "ca.pem").string());
  client.enable_server_certificate_verification(true);
  client.set_bearer_token_auth(read_admin_token(options.state_dir));
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(10));

  httplib::Result result{nullptr, httplib::Error::Unknown};
  nlohmann::json body;
  switch (options.command) {
    case Command::kNotify:
      body = {{"title", *options.title}, {"body", options.body.value_or("")}};
      if (options.hwid) body["hwid"] = *options.hwid;
      result = client.Post("/admin/notify", body.dump(), "application/json");
      break;
    case Command::kMaintenance:
      body = {{"active", json_or_text(*options.active)},
              {"privileged", options.privileged ? json_or_text(*options.privileged) : nlohmann::json(false)}};
      result = client.Post("/admin/maintenance", body.dump(), "application/json");
      break;
    case Command::kOfferUpdate:
      body = update_offer(options);
      result = client.Post("/admin/update", body.dump(), "application/json");
      break;
    case Command::kEvents:
    case Command::kReport: result = client.Get("/admin/events"); break;
    case Command::kServe:
    case Command::kHelp: return 64;
  }
  if (!result) {
    err << "panel-dev: no answer from " << options.host << ':' << options.port << ": "
        << httplib::to_string(result.error()) << '\n';
    return 1;
  }
  if (result->status != 200) {
    out << result->body;
    err << "panel-dev: the service answered " << result->status << '\n';
    return 1;
  }
  if (options.command == Command::kReport) return print_report(events_after(result->body, options.since), out);
  out << result->body;
  return 0;
}

}  // namespace ketrona::panel_dev
