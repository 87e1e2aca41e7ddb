#include "update/update_check.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/context.h"
#include "core/event_log.h"
#include "core/failure_reason.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/os/os_profile.h"
#include "update/image_file.h"
#include "update/image_in_place.h"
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

// With a release key, whether the offered image already stands under its final name, so that it need
// not be fetched: the image this launcher made pending is taken as it stands (it was whole and verified
// when it was put there, and only the launcher writes the data directory), so "Check for updates" does
// not read it again; another, left by an earlier run, when its bytes are the ones signed.
bool image_in_place(const Context& ctx, const UpdateLimits& limits, const UpdateOffer& offer,
                    const std::string& signature, const ImageFile& file) {
  if (!file.plain_name()) return false;
  if (ctx.state.pending_update.load() == std::filesystem::absolute(file.path()).string()) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(file.path(), ignored));
  }
  return signed_image_in_place(file.path(), limits.max_image_bytes, ctx.settings.update_public_key, offer.version,
                               ctx.settings.platform_tag, signature);
}

// Fetches the image into its temporary file and, with a signature, keeps it only when that verifies.
// False when the service answered with another status than 200: no failure, and nothing was created.
bool download(const Context& ctx, const UpdateLimits& limits, const std::string& address, const std::string& version,
              const std::optional<std::string>& signature, ImageFile& file) {
  if (ctx.http.download(address, limits.image, file) != 200) return false;
  file.close();
  if (signature) {
    const std::string message = image_signature_message(version, ctx.settings.platform_tag, file.sha256_hex());
    if (!verify_image_signature(ctx.settings.update_public_key, message, *signature)) {
      file.discard();
      throw std::runtime_error("signature does not verify");
    }
  }
  file.publish();
  return true;
}

bool check_and_download(const Context& ctx, const UpdateLimits& limits) {
  const Settings& settings = ctx.settings;
  const HttpResponse answer = ctx.http.get(settings.server_url + kDownloadsPath, {}, limits.query);
  if (answer.status != 200) return false;

  const UpdateOffer offer = read_update_offer(answer.body, ctx.profile.update_member);
  if (offer.version.empty() || !offer.image_set) return false;
  if (parse_version(offer.version) <= parse_version(settings.app_version)) return false;
  const std::string address = image_address(offer.image, settings.server_url);

  ctx.log("INFO", "Update available: " + settings.app_version + " -> " + logged_text(offer.version));
  const std::optional<std::string> signature = required_signature(settings, offer);
  ImageFile file(settings.data_directory, "KetRona_" + offer.version + ctx.profile.update_extension,
                 limits.max_image_bytes, signature.has_value());
  // Only a signature can tell that an image left by an earlier run is whole and the one offered: without
  // a key it is fetched again.
  const bool in_place = signature && image_in_place(ctx, limits, offer, *signature, file);
  if (!in_place && !download(ctx, limits, address, offer.version, signature, file)) return false;

  // Published only now, whole (and verified): a reader sees the earlier image or this one.
  ctx.state.pending_update.store(std::filesystem::absolute(file.path()).string());
  ctx.log("INFO", "Update downloaded; will open installer on exit.");
  return true;
}

}  // namespace

bool check_update(const Context& ctx, const UpdateLimits& limits) noexcept {
  try {
    return check_and_download(ctx, limits);
  } catch (...) {
    ctx.log("WARN", "Update check failed (continuing).");
    log_failure_reason(ctx, "update check", failure_reason(std::current_exception()));
  }
  return false;
}

}  // namespace ketrona
