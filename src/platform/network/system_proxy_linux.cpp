#include <filesystem>

#include "platform/network/libproxy_account_linux.h"
#include "platform/network/system_proxy.h"
#include "platform/system/executable_path.h"
#include "platform/system/process.h"

namespace ketrona {
namespace {

// More than any list of proxies and account of a question: a larger output is no helper's.
constexpr std::size_t kMaxOutput = 256 * 1024;

// The helper, where the package installs it: <prefix>/libexec/ketrona-launcher/ beside <prefix>/bin/.
// The build tree keeps each program one folder below its top, and the helper at the same place.
const std::string& lookup_helper() {
  static const std::string path = []() -> std::string {
    try {
      return (resolved_executable_path().parent_path().parent_path() / "libexec/ketrona-launcher/ketrona-proxy-lookup")
          .string();
    } catch (const std::exception&) {
      return "";  // no helper to start: no answer
    }
  }();
  return path;
}

}  // namespace

std::optional<SystemProxies> system_proxies_for(const std::string& url) {
  // A helper process per question: libproxy 0.4 fetches a PAC file with no time-out while it holds
  // its factory's lock, and a process, unlike a thread, can be ended at the bound; its JavaScript
  // engine and what a PAC file runs stay out of the launcher.
  const std::optional<std::string> output = program_output({lookup_helper(), url}, kSystemProxyBound, kMaxOutput);
  if (!output) return std::nullopt;
  return read_lookup_output(*output);
}

}  // namespace ketrona
