#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/network/system_proxy.h"
#include "platform/system/cf_owned.h"

namespace ketrona {
namespace {

// How long a PAC file may take to be fetched and run. The caller bounds its own wait beside it; this
// bounds the thread that asks.
constexpr CFTimeInterval kPacSeconds = 30;

bool is(CFTypeRef value, CFTypeID type) { return value != nullptr && CFGetTypeID(value) == type; }

std::string text_of(CFTypeRef value) {
  if (!is(value, CFStringGetTypeID())) return "";
  const auto string = static_cast<CFStringRef>(value);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(string, text.data(), size, kCFStringEncodingUTF8)) return "";
  text.resize(std::strlen(text.c_str()));
  return text;
}

// A user name or password as a URL carries it: every byte but the unreserved ones as "%XX".
std::string escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// One proxy of a list that CFNetwork made, as a URL; "" for a kind that is not a proxy to connect to.
std::string proxy_url(CFDictionaryRef proxy) {
  const CFTypeRef type = CFDictionaryGetValue(proxy, kCFProxyTypeKey);
  if (type == nullptr) return "";
  if (CFEqual(type, kCFProxyTypeNone)) return "direct://";
  std::string url;
  // System Settings' "Secure web proxy" is the HTTP proxy for https addresses, reached by CONNECT.
  if (CFEqual(type, kCFProxyTypeHTTP) || CFEqual(type, kCFProxyTypeHTTPS)) {
    url = "http://";
  } else if (CFEqual(type, kCFProxyTypeSOCKS)) {
    url = "socks5://";
  } else {
    return "";
  }
  const std::string host = text_of(CFDictionaryGetValue(proxy, kCFProxyHostNameKey));
  int port = 0;
  const CFTypeRef port_number = CFDictionaryGetValue(proxy, kCFProxyPortNumberKey);
  if (host.empty() || !is(port_number, CFNumberGetTypeID()) ||
      !CFNumberGetValue(static_cast<CFNumberRef>(port_number), kCFNumberIntType, &port)) {
    return "";
  }
  const std::string user = text_of(CFDictionaryGetValue(proxy, kCFProxyUsernameKey));
  const std::string password = text_of(CFDictionaryGetValue(proxy, kCFProxyPasswordKey));
  if (!user.empty()) url += escaped(user) + (password.empty() ? "" : ":" + escaped(password)) + "@";
  url += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return url + ":" + std::to_string(port);
}

struct PacAnswer {
  CFArrayRef proxies = nullptr;  // retained once the PAC file has answered
  bool done = false;
};

void on_pac_answer(void* client, CFArrayRef proxies, CFErrorRef error) {
  auto& answer = *static_cast<PacAnswer*>(client);
  answer.done = true;
  if (error == nullptr && proxies != nullptr) answer.proxies = static_cast<CFArrayRef>(CFRetain(proxies));
}

void append_proxies(CFArrayRef list, CFURLRef target, bool may_run_pac, std::vector<std::string>& out);

// Fetches and runs the PAC file (or script) that `entry` names, on this thread's run loop, and appends
// what it answers for target. Nothing when it fails or does not answer within kPacSeconds. One at a
// time in the process: CFNetwork's PAC runner is known to fail when several threads run it at once,
// so a second question waits, at most kPacSeconds, while its caller bounds its own wait.
void append_pac_answer(CFDictionaryRef entry, CFURLRef target, std::vector<std::string>& out) {
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  PacAnswer answer;
  CFStreamClientContext context{0, &answer, nullptr, nullptr, nullptr};
  CFRunLoopSourceRef made = nullptr;
  const CFTypeRef pac_url = CFDictionaryGetValue(entry, kCFProxyAutoConfigurationURLKey);
  const CFTypeRef script = CFDictionaryGetValue(entry, kCFProxyAutoConfigurationJavaScriptKey);
  if (is(pac_url, CFURLGetTypeID())) {
    made = CFNetworkExecuteProxyAutoConfigurationURL(static_cast<CFURLRef>(pac_url), target, on_pac_answer, &context);
  } else if (is(script, CFStringGetTypeID())) {
    made =
        CFNetworkExecuteProxyAutoConfigurationScript(static_cast<CFStringRef>(script), target, on_pac_answer, &context);
  }
  if (made == nullptr) return;
  const CfOwned<CFRunLoopSourceRef> source(made);
  const CFStringRef mode = CFSTR("com.ketrona.launcher.pac");
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  CFRunLoopAddSource(loop, source.get(), mode);
  for (const CFAbsoluteTime deadline = CFAbsoluteTimeGetCurrent() + kPacSeconds; !answer.done;) {
    const CFTimeInterval left = deadline - CFAbsoluteTimeGetCurrent();
    if (left <= 0) break;
    CFRunLoopRunInMode(mode, left, true);
  }
  // No answer can arrive after this, so `answer` may go.
  CFRunLoopRemoveSource(loop, source.get(), mode);
  CFRunLoopSourceInvalidate(source.get());
  if (answer.proxies == nullptr) return;
  const CfOwned<CFArrayRef> proxies(answer.proxies);
  append_proxies(proxies.get(), target, false, out);
}

void append_proxies(CFArrayRef list, CFURLRef target, bool may_run_pac, std::vector<std::string>& out) {
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    const CFTypeRef value = CFArrayGetValueAtIndex(list, i);
    if (!is(value, CFDictionaryGetTypeID())) continue;
    const auto entry = static_cast<CFDictionaryRef>(value);
    const CFTypeRef type = CFDictionaryGetValue(entry, kCFProxyTypeKey);
    const bool names_pac = type != nullptr && (CFEqual(type, kCFProxyTypeAutoConfigurationURL) ||
                                               CFEqual(type, kCFProxyTypeAutoConfigurationJavaScript));
    if (names_pac) {
      if (may_run_pac) append_pac_answer(entry, target, out);
    } else if (std::string url = proxy_url(entry); !url.empty()) {
      out.push_back(std::move(url));
    }
  }
}

}  // namespace

std::optional<SystemProxies> system_proxies_for(const std::string& url) {
  SystemProxies answer;
  std::vector<std::string>& proxies = answer.proxies;
  const CfOwned<CFDictionaryRef> settings(CFNetworkCopySystemProxySettings());
  const CfOwned<CFURLRef> target(CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(url.data()),
                                                      static_cast<CFIndex>(url.size()), kCFStringEncodingUTF8,
                                                      nullptr));
  if (settings.get() == nullptr || target.get() == nullptr) return answer;
  // The settings' exceptions and "exclude simple host names" apply here; a PAC file comes back as
  // an entry to run.
  const CfOwned<CFArrayRef> named(CFNetworkCopyProxiesForURL(target.get(), settings.get()));
  if (named.get() != nullptr) append_proxies(named.get(), target.get(), true, proxies);
  return answer;
}

}  // namespace ketrona
