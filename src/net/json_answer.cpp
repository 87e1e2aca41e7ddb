#include "net/json_answer.h"

#include <stdexcept>

namespace ketrona {

nlohmann::json parse_json_answer(std::string_view body) {
  const auto limit_depth = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    // depth counts the containers around the value, from 0 at the top.
    if (depth >= kMaxAnswerDepth) {
      throw std::invalid_argument("answer nested too deeply");
    }
    return true;
  };
  return nlohmann::json::parse(body, limit_depth);
}

}  // namespace ketrona
