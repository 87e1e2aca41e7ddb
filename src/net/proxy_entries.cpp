#include "net/proxy_entries.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "net/curl_url.h"

namespace ketrona {
namespace {

// The kinds of a PAC answer's entries, by the word that names them, as libcurl calls them.
constexpr std::pair<std::string_view, std::string_view> kPacKinds[] = {{"PROXY", "http"},    {"HTTP", "http"},
                                                                       {"HTTPS", "https"},   {"SOCKS", "socks4"},
                                                                       {"SOCKS4", "socks4"}, {"SOCKS5", "socks5h"}};

// The proxies libcurl speaks.
constexpr std::string_view kSpoken[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

// The port of a proxy named without one, as browsers take it.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "1080";
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A proxy's URL as CURLOPT_PROXY takes it, with its scheme's port when it names none; nullopt for a
// scheme libcurl does not speak or no valid address.
std::optional<std::string> speakable(const std::string& url) {
  const ParsedUrl parsed = parse_url(url, CURLU_NON_SUPPORT_SCHEME);
  if (!parsed || url_part(parsed, CURLUPART_HOST).empty()) return std::nullopt;
  const std::string scheme = url_part(parsed, CURLUPART_SCHEME);
  if (std::find(std::begin(kSpoken), std::end(kSpoken), scheme) == std::end(kSpoken)) return std::nullopt;
  if (!url_part(parsed, CURLUPART_PORT).empty()) return url;
  if (curl_url_set(parsed.get(), CURLUPART_PORT, std::string(default_port(scheme)).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string with_port = url_part(parsed, CURLUPART_URL);
  if (with_port.ends_with('/') && !url.ends_with('/')) with_port.pop_back();  // libcurl adds the path "/"
  return with_port;
}

// One entry of a PAC answer: "DIRECT", or a kind and "host[:port]".
std::optional<std::string> pac_entry(std::string_view entry) {
  entry = trimmed(entry);
  const auto word_end = std::find_if(entry.begin(), entry.end(), is_space);
  std::string word(entry.begin(), word_end);
  std::transform(word.begin(), word.end(), word.begin(), [](char c) { return std::toupper(c); });
  const std::string_view address = trimmed(entry.substr(word.size()));
  if (word == "DIRECT") return address.empty() ? std::optional<std::string>("") : std::nullopt;
  // A host and a port alone: no login, path or second word that a URL would take in.
  if (address.empty() || address.find_first_of("@/?#\\ \t") != std::string_view::npos) return std::nullopt;
  for (const auto& [named, scheme] : kPacKinds) {
    if (named == word) return speakable(std::string(scheme) + "://" + std::string(address));
  }
  return std::nullopt;
}

// One URL of the system's list.
std::optional<std::string> list_entry(const std::string& named) {
  if (named == "direct://") return "";
  // libproxy's SOCKS of no stated version; libcurl alone would take it for SOCKS4.
  if (named.starts_with("socks://")) return speakable("socks5" + named.substr(5));
  return speakable(named);
}

}  // namespace

std::string proxy_of_pac_answer(std::string_view answer) {
  for (;;) {
    const std::size_t end = answer.find(';');
    if (std::optional<std::string> proxy = pac_entry(answer.substr(0, end))) return *proxy;
    if (end == std::string_view::npos) return "";
    answer.remove_prefix(end + 1);
  }
}

std::string proxy_of_list(const std::vector<std::string>& named) {
  for (const std::string& entry : named) {
    if (std::optional<std::string> proxy = list_entry(entry)) return *proxy;
  }
  return "";
}

}  // namespace ketrona
