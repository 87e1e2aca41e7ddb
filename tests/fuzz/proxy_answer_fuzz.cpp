// What the system names as a request's proxy: a PAC file's answer (code from the network wrote it),
// the desktop's list and the environment's no_proxy. Any bytes give a direct connection or a proxy
// that libcurl speaks, with a port and never a login that a PAC answer slipped in.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "net/curl_url.h"
#include "net/environment_proxy.h"
#include "net/proxy_entries.h"

namespace {

bool speakable(const std::string& proxy) {
  const ketrona::ParsedUrl parsed = ketrona::parse_url(proxy, CURLU_NON_SUPPORT_SCHEME);
  return parsed && !ketrona::url_part(parsed, CURLUPART_HOST).empty() &&
         !ketrona::url_part(parsed, CURLUPART_PORT).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto texts = ketrona::fuzz::split_texts(ketrona::fuzz::as_text(data, size), 3);

  const std::string from_pac = ketrona::proxy_of_pac_answer(texts[0]);
  FUZZ_CHECK(from_pac.empty() || speakable(from_pac));
  FUZZ_CHECK(from_pac.find('@') == std::string::npos);

  const std::string from_list = ketrona::proxy_of_list({texts[0], texts[1]});
  FUZZ_CHECK(from_list.empty() || speakable(from_list));

  const ketrona::Environment no_proxy = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "no_proxy") return texts[1];
    return std::nullopt;
  };
  ketrona::no_proxy_covers(no_proxy, texts[2]);
  return 0;
}
