#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ketrona {

// The length of the well-formed UTF-8 sequence that starts at text[at] (Unicode table 3-7), or 1 when
// none does. at < text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The code point of the sequence at text[at] whose length utf8_sequence_length gave; for a length of
// 1, the byte itself.
char32_t utf8_code_point(std::string_view text, std::size_t at, std::size_t length);

// The first n characters (code points) of a UTF-8 text. A valid sequence is never split; a byte that
// does not begin a valid sequence counts as one character of its own.
std::string utf8_prefix(std::string_view text, std::size_t n);

// True when the whole text is well-formed UTF-8: no stray or overlong bytes, surrogates or values
// above U+10FFFF.
bool is_utf8(std::string_view text);

// The text made safe for the body markup of desktop notifications (a subset of Pango/HTML markup):
// '&', '<' and '>' written as entities, so that it shows as it is.
std::string markup_escaped(std::string_view text);

// The text without the ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at either end.
std::string_view trimmed(std::string_view text);

}  // namespace ketrona
