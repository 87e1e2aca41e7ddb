#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace ketrona {

// A member counts as set when present and none of: null, false, zero, "", [], {}.
bool is_truthy(const nlohmann::json& value);
bool member_set(const nlohmann::json& object, std::string_view name);

}  // namespace ketrona
