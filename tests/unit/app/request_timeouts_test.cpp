// The time-out each operation gives its request to the panel service, as the launcher calls it: the
// product's values, recorded by a client that answers without a network.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/maintenance_gate.h"
#include "service/notification_poller.h"
#include "service/server_status.h"
#include "service/session_launch.h"
#include "support/test_launcher.h"
#include "update/update_check.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::TestLauncher;

struct Request {
  std::string kind;  // the client's call
  std::string path;  // the URL without the service's origin
  std::chrono::milliseconds timeout;
  bool operator==(const Request&) const = default;
};

void PrintTo(const Request& r, std::ostream* out) {
  *out << r.kind << ' ' << r.path << ' ' << r.timeout.count() << " ms";
}

// Offers a newer version with an image and refuses everything else.
class RecordingClient final : public HttpClient {
 public:
  explicit RecordingClient(std::string origin) : HttpClient(HttpOptions{}), origin_(std::move(origin)) {}

  HttpResponse get(const std::string& url, const QueryParams&, std::chrono::milliseconds timeout) const override {
    const std::string path = record("get", url, timeout);
    if (path == "/api/downloads") return {200, R"({"version": "9.0", "mac": "/image.dmg", "linux": "/image.deb"})"};
    return {503, ""};
  }
  HttpResponse post_json(const std::string& url, const std::string&, std::chrono::milliseconds timeout) const override {
    record("post_json", url, timeout);
    return {503, ""};
  }
  long get_status(const std::string& url, std::chrono::milliseconds timeout) const override {
    record("get_status", url, timeout);
    return 503;
  }
  long post_json_status(const std::string& url, const std::string&, std::chrono::milliseconds timeout) const override {
    record("post_json_status", url, timeout);
    return 503;
  }
  long download(const std::string& url, std::chrono::milliseconds timeout, BodySink&) const override {
    record("download", url, timeout);
    return 404;
  }

  [[nodiscard]] std::vector<Request> taken() {
    const std::lock_guard lock(mutex_);
    return std::exchange(requests_, {});
  }

 private:
  std::string record(const char* kind, const std::string& url, std::chrono::milliseconds timeout) const {
    std::string path = url.starts_with(origin_) ? url.substr(origin_.size()) : url;
    const std::lock_guard lock(mutex_);
    requests_.push_back({kind, path, timeout});
    return path;
  }

  std::string origin_;
  mutable std::mutex mutex_;
  mutable std::vector<Request> requests_;
};

TEST(RequestTimeouts, EachOperationGivesItsRequestTheProductsTimeOut) {
  TestLauncher launcher;
  launcher.spawner.fail_to_start("osascript");
  launcher.state.device_id.store("ABCDEFGHIJKLMNOP");
  RecordingClient client(launcher.settings.server_url);
  const Context ctx{launcher.settings, launcher.state,   launcher.log, launcher.profile,
                    launcher.env,      launcher.spawner, client,       launcher.ctx.get_device_id,
                    launcher.out};

  const struct {
    const char* operation;
    std::function<void()> run;
    std::vector<Request> requests;
  } cases[] = {
      {"maintenance gate at start-up", [&] { under_maintenance(ctx); }, {{"get", "/api/maintenance-status", 10s}}},
      {"token registration", [&] { launch_panel(ctx); }, {{"post_json_status", "/api/register-token", 10s}}},
      {"notification poll",
       [&] { poll_once(ctx, [](const std::string&, const std::string&) {}); },
       {{"get", "/api/launcher/poll", 15s}}},
      {"the menu's server status check",
       [&] { check_server_status(ctx); },
       {{"get_status", "/api/maintenance-status", 8s}}},
      {"update check and image download",
       [&] { check_update(ctx); },
       {{"get", "/api/downloads", 10s}, {"download", "/image.dmg", 180s}}},
  };
  for (const auto& c : cases) {
    c.run();
    EXPECT_EQ(client.taken(), c.requests) << c.operation;
  }
}

}  // namespace
}  // namespace ketrona
