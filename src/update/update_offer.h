#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ketrona {

// What the downloads answer offers this platform.
struct UpdateOffer {
  std::string version;               // the newest version's text; empty when the member is not set
  bool image_set = false;            // the image member is set
  std::optional<std::string> image;  // its address, when that is a string
  // The image member's name + "_signature": the release signature of the image, when that is a string.
  std::optional<std::string> signature;
};

// Reads the members `version`, image_member and its signature of a downloads answer. A member counts as not set
// when it is absent, null, false, zero or empty. A version that is not a string becomes its JSON
// text, a number exactly as the service wrote it. Throws on a body that is no JSON object.
UpdateOffer read_update_offer(std::string_view body, std::string_view image_member);

}  // namespace ketrona
