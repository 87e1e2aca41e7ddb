#include <CoreFoundation/CoreFoundation.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/os_release.h"
#include "platform/system/cf_owned.h"

namespace ketrona {
namespace {

// ProductVersion of the system's version file, an Apple property list, read with CoreFoundation.
std::string product_version() {
  std::ifstream file("/System/Library/CoreServices/SystemVersion.plist", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (bytes.empty()) return "";
  const CfOwned<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
  if (data.get() == nullptr) return "";
  const CfOwned<CFPropertyListRef> plist(
      CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
  if (plist.get() == nullptr || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return "";
  // A Get function: the value belongs to the dictionary.
  const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist.get()), CFSTR("ProductVersion"));
  char text[64];
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() ||
      !CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8)) {
    return "";
  }
  return text;
}

}  // namespace

std::string os_release() noexcept {
  try {
    const std::string version = product_version();
    return version.empty() ? "macOS" : "macOS " + version;
  } catch (...) {
    return "macOS";
  }
}

}  // namespace ketrona
