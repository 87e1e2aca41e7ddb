#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ketrona {
class HttpClient;
class ProxyResolver;
struct OsProfile;
struct Settings;
struct UserEnvironment;
}  // namespace ketrona

namespace ketrona::doctor {

// What the checks look at: the launcher's own settings, profile and HTTP client for this user, read
// the way the launcher reads them. Nothing here is changed by a check.
struct DoctorContext {
  const Settings& settings;  // built in; the data directory the launcher has been using, made or not
  const OsProfile& profile;
  const UserEnvironment& env;
  const HttpClient& http;          // the launcher's client: its proxies, its trust
  ProxyResolver& proxies;          // the resolver that client asks
  std::filesystem::path launcher;  // this installation's launcher, as its login item would start it
  std::function<std::string()> get_device_id;
};

}  // namespace ketrona::doctor
