#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ketrona-doctor/check.h"

namespace ketrona::doctor {

// The plain text for people: a heading, then one line per check with its mark, name and detail, its
// hint indented below. With `colour`, the marks are coloured for a terminal.
std::string text_heading(std::string_view version);
std::string text_lines(const CheckResult& result, bool colour);
std::string text_summary(const std::vector<CheckResult>& results);

// The form for support tools: {"version": ..., "checks": [{"name", "status", "detail", "hint"}]}.
std::string json_answer(std::string_view version, const std::vector<CheckResult>& results);

}  // namespace ketrona::doctor
