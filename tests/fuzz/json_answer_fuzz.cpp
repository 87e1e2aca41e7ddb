// Answer bodies of any bytes: read exactly when they are JSON that nests no deeper than the cap, and
// then to the value a plain parse gives. The depth is counted here by nlohmann-json's own SAX parser,
// apart from the quick pass the reader makes over the text.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "net/json_answer.h"

namespace {

using json = nlohmann::json;

class DepthCounter final : public nlohmann::json_sax<json> {
 public:
  int deepest = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    deepest = std::max(deepest, ++depth_);
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// The deepest nesting of a JSON text; nothing for text that is not JSON.
std::optional<int> depth_of(std::string_view text) {
  DepthCounter counter;
  if (!json::sax_parse(text, &counter)) return std::nullopt;
  return counter.deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ketrona::fuzz::as_text(data, size);
  const std::optional<int> depth = depth_of(text);
  try {
    const json value = ketrona::parse_json_answer(text);
    FUZZ_CHECK(depth && *depth <= ketrona::kMaxAnswerDepth);
    FUZZ_CHECK(value == json::parse(text));
  } catch (const json::exception&) {
    FUZZ_CHECK(!depth);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(!depth || *depth > ketrona::kMaxAnswerDepth);
  }
  return 0;
}
