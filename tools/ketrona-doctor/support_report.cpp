#include "ketrona-doctor/support_report.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/hex.h"
#include "build_config.h"
#include "core/device_id.h"
#include "ketrona-doctor/proxy_login.h"
#include "ketrona-doctor/system_facts.h"
#include "ketrona-log/log_printer.h"
#include "net/proxy_resolver.h"
#include "platform/os/os_release.h"

namespace ketrona::doctor {
namespace {

// What support reads of the log: the last days or weeks of a launcher in use.
constexpr std::uintmax_t kLogTail = 2 * 1024 * 1024;

// Shorter texts would stand for anything: a secret is at least a word of its own.
constexpr std::size_t kShortestSecret = 4;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The SHA-256 of the raw release key, as the configure summary names it: it tells the key, and is no secret.
std::string key_fingerprint(const std::string& public_key_base64) {
  const auto raw = base64_decode(public_key_base64);
  if (!raw) return "unreadable";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(raw->data()), raw->size(), digest);
  return lower_hex(digest);
}

std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  char text[32] = "";
  if (::gmtime_r(&now, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// "Linux 6.1.0-18-amd64 x86_64", "Darwin 23.4.0 arm64".
std::string kernel_release() {
  utsname kernel{};
  if (::uname(&kernel) != 0) return "unknown";
  return std::string(kernel.sysname) + " " + kernel.release + " " + kernel.machine;
}

std::string system_text(const DoctorContext& ctx) {
  const Settings& s = ctx.settings;
  std::ostringstream text;
  text << "report made:  " << utc_now() << '\n'
       << "launcher:     " << s.app_version << " (" << s.platform_tag << ")\n"
       << "service:      " << s.server_url << '\n'
       << "extra CA:     " << (s.extra_ca_file.empty() ? "none" : s.extra_ca_file) << '\n'
       << "update key:   "
       << (s.update_public_key.empty() ? "none: images are not checked"
                                       : "SHA-256 fingerprint " + key_fingerprint(s.update_public_key))
       << '\n'
       << "device:       " << masked_device_id(ctx.get_device_id()) << '\n'
       << "data:         " << s.data_directory.string() << '\n'
       << "OS:           " << os_release() << ", " << kernel_release() << '\n'
       << "desktop:      " << desktop_description() << '\n'
       << "Qt:           " << toolkit_version() << '\n'
       << "libcurl:      " << curl_version() << '\n'
       << "OpenSSL:      " << OpenSSL_version(OPENSSL_VERSION) << '\n';
  return text.str();
}

}  // namespace

std::string decoded_log_tail(const std::filesystem::path& file, const LogKey& key, std::uintmax_t tail_bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "(no log at " + file.string() + ")\n";
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  std::ostringstream out;
  if (!ec && size > tail_bytes) {
    in.seekg(static_cast<std::streamoff>(size - tail_bytes));
    std::string cut;
    std::getline(in, cut);
    out << "(the log's last " << tail_bytes << " bytes of " << size << ")\n";
  }
  LogPrinter printer(key, out, out);
  printer.read_from(in);
  printer.finish();
  return out.str();
}

std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.size() < kShortestSecret) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "[removed]");
    }
  }
  return text;
}

std::vector<std::string> known_secrets(const DoctorContext& ctx) {
  std::vector<std::string> secrets = {
      ctx.settings.hmac_key, std::string(build::kLogKeyHex), upper(std::string(build::kLogKeyHex)),
      lower_hex(std::span<const std::uint8_t>(ctx.settings.log_key)), ctx.get_device_id()};
  try {
    // The route the proxy check was given, kept by the resolver.
    if (const auto route = ctx.proxies.route_for(ctx.settings.server_url, std::chrono::seconds(0))) {
      for (auto& login : proxy_logins(route->proxy)) secrets.push_back(std::move(login));
    }
  } catch (const std::exception&) {
    // The desktop's answer is not in yet: the proxy check, which shows no login, waits for it; this does not.
  }
  return secrets;
}

std::vector<ArchiveMember> report_members(const DoctorContext& ctx, const std::string& text_answer,
                                          const std::string& json_answer) {
  const std::vector<std::string> secrets = known_secrets(ctx);
  std::vector<ArchiveMember> members = {
      {"ketrona-report/checks.txt", text_answer},
      {"ketrona-report/checks.json", json_answer},
      {"ketrona-report/log.txt", decoded_log_tail(ctx.settings.log_file, ctx.settings.log_key, kLogTail)},
      {"ketrona-report/system.txt", system_text(ctx)},
  };
  for (auto& member : members) member.content = without_secrets(std::move(member.content), secrets);
  return members;
}

}  // namespace ketrona::doctor
