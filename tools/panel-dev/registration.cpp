#include "registration.h"

#include <openssl/crypto.h>

#include <array>
#include <nlohmann/json.hpp>

#include "net/json_answer.h"
#include "service/login_token.h"

namespace ketrona::panel_dev {
namespace {

RegistrationCheck refused(int status, std::string reason) { return {status, std::move(reason), std::nullopt}; }

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

RegistrationCheck check_registration(std::string_view body, std::string_view key) {
  nlohmann::json request;
  try {
    request = parse_json_answer(body);
  } catch (...) {
    return refused(400, "body is not JSON");
  }
  if (!request.is_object()) return refused(400, "body is not a JSON object");

  constexpr std::array<const char*, 5> kMembers = {"token", "app_version", "machine_id", "platform", "sig"};
  for (const char* name : kMembers) {
    const auto it = request.find(name);
    if (it == request.end() || !it->is_string()) return refused(400, std::string(name) + " is missing or not text");
  }
  Registration registration{request["token"].get<std::string>(), request["app_version"].get<std::string>(),
                            request["machine_id"].get<std::string>(), request["platform"].get<std::string>()};
  if (!has_login_token_form(registration.token)) return refused(400, "token is not 43 URL-safe Base64 characters");
  if (registration.machine_id.empty()) return refused(400, "machine_id is empty");

  const std::string expected = sign_token(key, registration.token, registration.machine_id, registration.app_version);
  if (expected.empty() || !same_secret(request["sig"].get_ref<const std::string&>(), expected)) {
    return refused(403, "signature does not match");
  }
  return {200, "", std::move(registration)};
}

}  // namespace ketrona::panel_dev
