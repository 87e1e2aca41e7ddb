#include "platform/network/libproxy_account_linux.h"

namespace ketrona {
namespace {

constexpr std::string_view kConfigIs = "Config is: \n";
constexpr std::string_view kPacReturned = "Pacrunner returned: ";

// The configurations that libproxy's account names: the lines after "Config is:" that begin with a
// tab ("\tpac+http://wpad.example/proxy.pac", "\thttp://proxy.example:3128").
std::vector<std::string_view> configurations(std::string_view account) {
  std::vector<std::string_view> named;
  const std::size_t listed = account.find(kConfigIs);
  if (listed == std::string_view::npos) return named;
  for (std::size_t at = listed + kConfigIs.size(); at < account.size() && account[at] == '\t';) {
    const std::size_t end = std::min(account.find('\n', at), account.size());
    named.push_back(account.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return named;
}

bool names_a_pac_file(std::string_view configuration) {
  return configuration.starts_with("pac+") || configuration.starts_with("wpad://");
}

void read_account(std::string_view account, SystemProxies& answer) {
  for (const std::string_view configuration : configurations(account)) {
    answer.pac_file = answer.pac_file || names_a_pac_file(configuration);
  }
  if (!answer.pac_file) return;
  // libproxy fetches a PAC file once per factory, and the helper's factory asks one question.
  answer.pac_fetched = account.find("PAC received!\n") != std::string_view::npos ||
                       account.find("PAC found!\n") != std::string_view::npos;
  // The runner's answer ends the account: nothing is told after it.
  if (const std::size_t returned = account.rfind(kPacReturned);
      answer.pac_fetched && returned != std::string_view::npos) {
    std::string_view text = account.substr(returned + kPacReturned.size());
    if (text.ends_with('\n')) text.remove_suffix(1);
    answer.pac_answer = std::string(text);
  }
}

}  // namespace

bool write_lookup_output(std::FILE* out, const std::vector<std::string>& proxies, const std::string& account) {
  bool written = true;
  // Text with a NUL byte after it: neither a proxy's URL nor libproxy's account holds one, and an
  // empty field ends the list.
  for (const std::string& proxy : proxies) {
    if (!proxy.empty()) written = written && std::fprintf(out, "%s%c", proxy.c_str(), '\0') > 0;
  }
  written = written && std::fprintf(out, "%c%s", '\0', account.c_str()) > 0;
  return written && std::fflush(out) == 0;
}

std::optional<SystemProxies> read_lookup_output(std::string_view output) {
  SystemProxies answer;
  for (;;) {
    const std::size_t end = output.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view field = output.substr(0, end);
    output.remove_prefix(end + 1);
    if (field.empty()) break;
    answer.proxies.emplace_back(field);
  }
  read_account(output, answer);
  return answer;
}

}  // namespace ketrona
