#include "admin_client.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "admin_token.h"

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

}  // namespace

int run_admin_command(const Options& options, std::ostream& out, std::ostream& err) {
  httplib::SSLClient client(reachable_host(options.host), options.port);
  client.set_ca_cert_path((options.state_dir / "ca.pem").string());
  client.enable_server_certificate_verification(true);
  client.set_bearer_token_auth(read_admin_token(options.state_dir));
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(10));

  httplib::Result result{nullptr, httplib::Error::Unknown};
  nlohmann::json body;
  switch (options.command) {
    case Command::notify:
      body = {{"title", *options.title}, {"body", options.body.value_or("")}};
      if (options.hwid) body["hwid"] = *options.hwid;
      result = client.Post("/admin/notify", body.dump(), "application/json");
      break;
    case Command::maintenance:
      body = {{"active", json_or_text(*options.active)},
              {"privileged", options.privileged ? json_or_text(*options.privileged) : nlohmann::json(false)}};
      result = client.Post("/admin/maintenance", body.dump(), "application/json");
      break;
    case Command::offer_update:
      body = {{"version", *options.version}, {"file", std::filesystem::absolute(*options.file).string()}};
      result = client.Post("/admin/update", body.dump(), "application/json");
      break;
    case Command::events: result = client.Get("/admin/events"); break;
    case Command::serve:
    case Command::help: return 64;
  }
  if (!result) {
    err << "panel-dev: no answer from " << options.host << ':' << options.port << ": "
        << httplib::to_string(result.error()) << '\n';
    return 1;
  }
  out << result->body;
  if (result->status != 200) {
    err << "panel-dev: the service answered " << result->status << '\n';
    return 1;
  }
  return 0;
}

}  // namespace ketrona::panel_dev
