#include "core/log_text.h"

#include "base/text.h"

namespace ketrona {

std::string cut_for_log(std::string_view text) { return utf8_prefix(text, 220); }

}  // namespace ketrona
