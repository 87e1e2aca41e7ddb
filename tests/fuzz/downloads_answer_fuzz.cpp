// The downloads answer on any body: it is read or refused with an exception (which the update check
// turns into its warning), never worse; what is read is consistent, and the version decision and the
// signature check that follow never fail either.
#include <exception>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "update/image_signature.h"
#include "update/update_offer.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ketrona;
  UpdateOffer offer;
  try {
    offer = read_update_offer(fuzz::as_text(data, size), "mac");
  } catch (const std::exception&) {
    return 0;
  }
  if (offer.image) FUZZ_CHECK(offer.image_set && !offer.image->empty());
  if (!offer.version.empty()) {
    [[maybe_unused]] const bool newer = parse_version(offer.version) > parse_version("2.0.2");
  }
  if (offer.signature) {
    const auto signature = decode_image_signature(*offer.signature);
    if (!signature) return 0;
    FUZZ_CHECK(signature->size() == 64);
    // RFC 8032's first test key: no signature made here can be its.
    FUZZ_CHECK(!verify_image_signature("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
                                       image_signature_message(offer.version, "mac", std::string(64, '0')),
                                       *signature));
  }
  return 0;
}
