#pragma once

#include <filesystem>
#include <string_view>

#include "platform/png_image.h"

namespace ketrona {

// Shown when neither the built-in icon nor a resource file can be decoded.
inline constexpr int FALLBACK_ICON_SIDE = 64;
inline constexpr Rgba FALLBACK_ICON_COLOUR{0, 229, 255, 255};

// Where resource files are looked up: the directory of the launcher's executable, links resolved.
// The launcher has no self-extracting bundle form, so no unpacked-resources directory applies.
std::filesystem::path resource_base_directory();

// The resource file `name` (a plain file name) in the resource base directory.
std::filesystem::path _resource_path(std::string_view name, const std::filesystem::path& base);

// The built-in icon (standard Base64 of a PNG), else "tray_icon.png", else "ketrona_icon.png" in base,
// else the plain fallback square. A source that cannot be decoded is passed over silently.
RgbaImage _load_tray_image(std::string_view embedded_base64, const std::filesystem::path& base);

}  // namespace ketrona
