// Updates: a launcher that stays on an old version is a frequent cause of what users report.
#include "update/update_check.h"

#include "core/failure_reason.h"
#include "core/panel_api.h"
#include "core/settings.h"
#include "ketrona-doctor/network_checks.h"
#include "ketrona-doctor/wording.h"
#include "platform/os/os_profile.h"
#include "update/image_in_place.h"
#include "update/image_signature.h"
#include "update/update_offer.h"
#include "update/version.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "update";
constexpr const char* kCheckNow =
    "Choose \"Check for updates\" in the Ketrona menu; the new version opens when you quit Ketrona.";

// Where the launcher keeps the image of `version`, when that names a file directly in the data directory.
std::optional<std::filesystem::path> image_path(const DoctorContext& ctx, const std::string& version) {
  const std::string name = "KetRona_" + version + ctx.profile.update_extension;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
  return ctx.settings.data_directory / name;
}

CheckResult newer_offered(const DoctorContext& ctx, const UpdateOffer& offer) {
  const Settings& settings = ctx.settings;
  const std::string offered = outside_text(offer.version) + " is offered (this is " + settings.app_version + ")";
  std::optional<std::string> signature;
  if (!settings.update_public_key.empty()) {
    signature = offer.signature ? decode_image_signature(*offer.signature) : std::nullopt;
    if (!signature) {
      return fail(kName, offered + ", but without a valid release signature: the launcher will not take it",
                  "Tell Ketrona support: the service offers an image that its release key did not sign.");
    }
  }
  const auto image = image_path(ctx, offer.version);
  std::error_code ec;
  if (!image || !std::filesystem::is_regular_file(*image, ec)) {
    return warn(kName, offered + "; not downloaded yet", kCheckNow);
  }
  if (!signature) {
    return warn(kName, offered + "; its image is downloaded (this build checks no signatures)",
                "Choose Quit in the Ketrona menu: the new version opens then.");
  }
  if (!signed_image_in_place(*image, kMaxImageBytes, settings.update_public_key, offer.version, settings.platform_tag,
                             *signature)) {
    return warn(kName,
                offered +
                    "; the image in place does not verify with the release key, so the launcher fetches "
                    "it again",
                kCheckNow);
  }
  return warn(kName, offered + "; its image is downloaded and verifies with the release key",
              "Choose Quit in the Ketrona menu: the new version opens then.");
}

}  // namespace

CheckResult check_update(const DoctorContext& ctx) {
  const Settings& settings = ctx.settings;
  try {
    const HttpResponse answer = ctx.http.get(settings.server_url + kDownloadsPath, {}, kDownloadsTimeout);
    // As the launcher reads it: any other status than 200 offers nothing, and is no failure.
    if (answer.status != 200) {
      return ok(kName, "no update offered (the service answered the update query with HTTP " +
                           std::to_string(answer.status) + "; this is " + settings.app_version + ")");
    }
    const UpdateOffer offer = read_update_offer(answer.body, ctx.profile.update_member);
    if (offer.version.empty() || !offer.image_set) {
      return ok(kName, "no version offered for " + settings.platform_tag + " (this is " + settings.app_version + ")");
    }
    if (parse_version(offer.version) <= parse_version(settings.app_version)) {
      return ok(kName, settings.app_version + " is the newest (offered: " + outside_text(offer.version) + ")");
    }
    return newer_offered(ctx, offer);
  } catch (const HttpError&) {
    return warn(kName, "not checked: " + failure_reason(std::current_exception()) + " (see service)",
                "Once the service can be reached, run ketrona-doctor again.");
  } catch (const std::exception& e) {
    return warn(kName, "the service's update answer cannot be read: " + outside_text(e.what()),
                "If it stays so, tell Ketrona support.");
  }
}

}  // namespace ketrona::doctor
