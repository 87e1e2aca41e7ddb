#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/desktop/png_image.h"

namespace ketrona {

// Shown when neither the built-in icon nor a resource file can be decoded.
inline constexpr int kFallbackIconSide = 64;
inline constexpr Rgba kFallbackIconColour{0, 229, 255, 255};

// Where resource files are looked up: the directory of the launcher's executable, links resolved.
// The launcher has no self-extracting bundle form, so no unpacked-resources directory applies.
std::filesystem::path resource_base_directory();

// The built-in icon (standard Base64 of a PNG), else "tray_icon.png", else "ketrona_icon.png" in the
// resource directory, else the plain fallback square. A source that cannot be decoded is passed over
// silently. The resource directory is asked for only when the built-in icon cannot be used.
RgbaImage load_tray_image(std::string_view embedded_base64,
                          const std::function<std::filesystem::path()>& resource_directory = resource_base_directory);

}  // namespace ketrona
