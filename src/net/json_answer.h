#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace ketrona {

// No answer of the service nests deeper than this; deeper text is refused before anything walks it
// recursively (writing, copying and comparing JSON values recurse).
inline constexpr int kMaxAnswerDepth = 64;

// The JSON value of an answer body. Throws on text that is not JSON or nests more than
// kMaxAnswerDepth containers deep. Takes time linear in the body's length.
nlohmann::json parse_json_answer(std::string_view body);

}  // namespace ketrona
