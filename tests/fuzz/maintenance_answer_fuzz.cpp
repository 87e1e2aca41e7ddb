// The maintenance gate's decision on any answer body: it never fails, only a 200 can close the gate,
// and only a body that is JSON.
#include <nlohmann/json.hpp>

#include "app/maintenance_gate.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ketrona::HttpResponse;
  const std::string body(ketrona::fuzz::as_text(data, size));
  if (ketrona::maintenance_gate_closed(HttpResponse{200, body})) FUZZ_CHECK(nlohmann::json::accept(body));
  FUZZ_CHECK(!ketrona::maintenance_gate_closed(HttpResponse{503, body}));
  return 0;
}
