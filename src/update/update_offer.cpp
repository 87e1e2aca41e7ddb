#include "update/update_offer.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/json_answer.h"
#include "net/json_truth.h"

namespace ketrona {
namespace {

using json = nlohmann::json;

// Finds how a top-level number member was written. Reading it as a double would lose that:
// "2.10" would turn into 2.1, a different version.
class NumberSpelling final : public nlohmann::json_sax<json> {
 public:
  explicit NumberSpelling(std::string_view member) : member_(member) {}

  // The text of the member's last value when that is a number with a fraction or an exponent.
  [[nodiscard]] const std::optional<std::string>& found() const { return found_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t& text) override { return value(text); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& name) override {
    if (depth_ == 1) in_member_ = name == member_;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value(std::optional<std::string> text = std::nullopt) {
    if (depth_ == 1 && in_member_) found_ = std::move(text);
    return true;
  }
  bool open() {
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::string_view member_;
  int depth_ = 0;
  bool in_member_ = false;
  std::optional<std::string> found_;
};

std::string version_text(const json& answer, std::string_view body) {
  const auto member = answer.find("version");
  if (member == answer.end() || !is_truthy(*member)) return {};
  if (member->is_string()) return member->get<std::string>();
  if (member->is_number_float()) {
    NumberSpelling spelling("version");
    json::sax_parse(body, &spelling);
    if (spelling.found()) return *spelling.found();
  }
  return member->dump();
}

}  // namespace

UpdateOffer read_update_offer(std::string_view body, std::string_view image_member) {
  const json answer = parse_json_answer(body);
  if (!answer.is_object()) throw std::invalid_argument("downloads answer is not an object");

  UpdateOffer offer;
  offer.version = version_text(answer, body);
  offer.image_set = member_set(answer, image_member);
  if (offer.image_set) {
    const auto& image = answer.at(std::string(image_member));
    if (image.is_string()) offer.image = image.get<std::string>();
  }
  const auto signature = answer.find(std::string(image_member) + "_signature");
  if (signature != answer.end() && signature->is_string()) offer.signature = signature->get<std::string>();
  return offer;
}

}  // namespace ketrona
