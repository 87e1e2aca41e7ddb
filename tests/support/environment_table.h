#pragma once

// A process environment read from a table instead of the real one.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "net/environment_proxy.h"

namespace ketrona::testing {

inline Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace ketrona::testing
