#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

#include <string>

#include "platform/os/machine_id.h"

namespace ketrona {

std::string read_platform_machine_id() {
  const io_service_t expert =
      IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
  if (expert == 0) return "";
  std::string id;
  if (CFTypeRef uuid = IORegistryEntryCreateCFProperty(expert, CFSTR(kIOPlatformUUIDKey), kCFAllocatorDefault, 0)) {
    char buffer[128];
    if (CFGetTypeID(uuid) == CFStringGetTypeID() &&
        CFStringGetCString(static_cast<CFStringRef>(uuid), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
      id = buffer;
    }
    CFRelease(uuid);
  }
  IOObjectRelease(expert);
  return id;
}

}  // namespace ketrona
