#include "menubar/tray_image.h"

#include "base/base64.h"
#include "platform/system/executable_path.h"

namespace ketrona {

std::filesystem::path resource_base_directory() { return resolved_executable_path().parent_path(); }

RgbaImage load_tray_image(std::string_view embedded_base64,
                          const std::function<std::filesystem::path()>& resource_directory) {
  if (const auto bytes = base64_decode(embedded_base64)) {
    if (auto image = decode_png(*bytes)) return std::move(*image);
  }
  const std::filesystem::path base = resource_directory();
  for (const char* name : {"tray_icon.png", "ketrona_icon.png"}) {
    if (auto image = read_png_file(base / name)) return std::move(*image);
  }
  return solid_image(kFallbackIconSide, kFallbackIconSide, kFallbackIconColour);
}

}  // namespace ketrona
