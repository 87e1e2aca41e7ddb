#include "update/update_check.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "update/image_file.h"
#include "update/update_offer.h"
#include "update/version.h"

namespace ketrona {
namespace {

std::string image_address(const std::optional<std::string>& image, const std::string& server_url) {
  if (!image) throw std::invalid_argument("image address is not text");
  return image->starts_with('/') ? server_url + *image : *image;
}

void check_and_download(const Context& ctx, const UpdateTimeouts& timeouts) {
  const Settings& settings = ctx.settings;
  const HttpResponse answer = ctx.http.get(settings.SERVER_URL + DOWNLOADS_PATH, {}, timeouts.query);
  if (answer.status != 200) return;

  const UpdateOffer offer = read_update_offer(answer.body, ctx.profile.update_member);
  if (offer.version.empty() || !offer.image_set) return;
  if (_parse_ver(offer.version) <= _parse_ver(settings.APP_VERSION)) return;
  const std::string address = image_address(offer.image, settings.SERVER_URL);

  ctx._log("INFO", "Update available: " + settings.APP_VERSION + " -> " + offer.version);
  ImageFile file;
  const long status = ctx.http.download(address, timeouts.image, [&] {
    file.open(settings.BASE, "KetRona_" + offer.version + ctx.profile.update_extension);
    return file.sink();
  });
  if (status != 200) return;
  file.close();

  // Published only now, complete: a reader sees the earlier image or this whole one.
  ctx.state._pending_update.store(std::filesystem::absolute(file.path()).string());
  ctx._log("INFO", "Update downloaded; will open installer on exit.");
}

}  // namespace

void _check_update(const Context& ctx, const UpdateTimeouts& timeouts) noexcept {
  // The start-up check and manual checks may overlap; two runs that find the same version would
  // write one image file at once and could leave it mixed. One run at a time keeps each file whole.
  // A later run waits rather than skips, so a manual check still reports on a check of its own.
  static std::mutex one_run_at_a_time;
  try {
    const std::lock_guard lock(one_run_at_a_time);
    check_and_download(ctx, timeouts);
  } catch (...) {
    ctx._log("WARN", "Update check failed (continuing).");
  }
}

}  // namespace ketrona
