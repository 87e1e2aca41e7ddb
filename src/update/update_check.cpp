#include "update/update_check.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "core/context.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/os_profile.h"
#include "update/image_file.h"
#include "update/image_signature.h"
#include "update/update_offer.h"
#include "update/version.h"

namespace ketrona {
namespace {

std::string image_address(const std::optional<std::string>& image, const std::string& server_url) {
  if (!image) throw std::invalid_argument("image address is not text");
  return image->starts_with('/') ? server_url + *image : *image;
}

// With a release key built in: the offer's signature, decoded, before a byte of the image is fetched.
// Without one: nothing, and the member is not looked at.
std::optional<std::string> required_signature(const Settings& settings, const UpdateOffer& offer) {
  if (settings.update_public_key.empty()) return std::nullopt;
  auto signature = offer.signature ? decode_image_signature(*offer.signature) : std::nullopt;
  if (!signature) throw std::invalid_argument("update image signature missing or malformed");
  return signature;
}

void check_and_download(const Context& ctx, const UpdateLimits& limits) {
  const Settings& settings = ctx.settings;
  const HttpResponse answer = ctx.http.get(settings.server_url + kDownloadsPath, {}, limits.query);
  if (answer.status != 200) return;

  const UpdateOffer offer = read_update_offer(answer.body, ctx.profile.update_member);
  if (offer.version.empty() || !offer.image_set) return;
  if (parse_version(offer.version) <= parse_version(settings.app_version)) return;
  const std::string address = image_address(offer.image, settings.server_url);

  ctx.log("INFO", "Update available: " + settings.app_version + " -> " + offer.version);
  const std::optional<std::string> signature = required_signature(settings, offer);
  ImageFile file(settings.data_directory, "KetRona_" + offer.version + ctx.profile.update_extension,
                 limits.max_image_bytes, signature.has_value());
  if (ctx.http.download(address, limits.image, file) != 200) return;
  file.close();
  if (signature) {
    const std::string message = image_signature_message(offer.version, settings.platform_tag, file.sha256_hex());
    if (!verify_image_signature(settings.update_public_key, message, *signature)) {
      file.discard();
      throw std::runtime_error("update image not signed by the release key");
    }
  }
  file.publish();

  // Published only now, whole (and verified): a reader sees the earlier image or this one.
  ctx.state.pending_update.store(std::filesystem::absolute(file.path()).string());
  ctx.log("INFO", "Update downloaded; will open installer on exit.");
}

}  // namespace

void check_update(const Context& ctx, const UpdateLimits& limits) noexcept {
  try {
    // The start-up check and manual checks may overlap; two runs that find the same version would
    // write one temporary file at once. A later run waits rather than skips, so a manual check still
    // reports on a check of its own.
    const std::lock_guard one_at_a_time(ctx.state.update_check_lock);
    check_and_download(ctx, limits);
  } catch (...) {
    ctx.log("WARN", "Update check failed (continuing).");
  }
}

}  // namespace ketrona
