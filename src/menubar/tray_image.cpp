#include "menubar/tray_image.h"

#include "core/base64.h"
#include "platform/executable_path.h"

namespace ketrona {

std::filesystem::path resource_base_directory() { return executable_path().parent_path(); }

std::filesystem::path _resource_path(std::string_view name, const std::filesystem::path& base) { return base / name; }

RgbaImage _load_tray_image(std::string_view embedded_base64, const std::filesystem::path& base) {
  if (const auto bytes = base64_decode(embedded_base64)) {
    if (auto image = decode_png(*bytes)) return std::move(*image);
  }
  for (const char* name : {"tray_icon.png", "ketrona_icon.png"}) {
    if (auto image = read_png_file(_resource_path(name, base))) return std::move(*image);
  }
  return solid_image(FALLBACK_ICON_SIDE, FALLBACK_ICON_SIDE, FALLBACK_ICON_COLOUR);
}

}  // namespace ketrona
