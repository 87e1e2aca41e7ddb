#include "platform/system/shutdown_request.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/recording_spawner.h"

namespace ketrona {
namespace {

using testing::FakeChild;

TEST(ShutdownRequest, CallsTheStopThatIsSetWhenItComesOrAtOnceAfterwards) {
  ShutdownRequest shutdown;
  int earlier = 0;
  int later = 0;
  shutdown.on_request([&] { ++earlier; });
  EXPECT_FALSE(shutdown.requested());
  EXPECT_EQ(earlier, 0);

  std::thread([&] { shutdown.request(); }).join();
  EXPECT_TRUE(shutdown.requested());
  EXPECT_EQ(earlier, 1);
  shutdown.on_request([&] { ++later; });
  EXPECT_EQ(later, 1) << "set after the request: called at once";
  shutdown.on_request({});
  shutdown.request();
  EXPECT_EQ(earlier + later, 2) << "a cleared stop is not called";
}

// A wait that nothing but the request ends (an hour): a request that failed to wake it would hang the test.
TEST(ShutdownRequest, AWaitForItEndsWhenItComesOrAtItsLimit) {
  ShutdownRequest shutdown;
  EXPECT_FALSE(shutdown.wait_for_request(std::chrono::milliseconds(10)));
  std::thread requester([&] { shutdown.request(); });
  EXPECT_TRUE(shutdown.wait_for_request(std::chrono::hours(1)));
  requester.join();
  EXPECT_TRUE(shutdown.wait_for_request(std::chrono::milliseconds(0))) << "one that came before counts";
}

TEST(ShutdownRequest, EndsAWaitOnAChildThatRuns) {
  ShutdownRequest shutdown;
  const auto browser = std::make_shared<FakeChild>(FakeChild::Behaviour::kHangs, 0);
  std::thread requester([&] { shutdown.request(); });
  EXPECT_FALSE(shutdown.wait_for_end_or_request(browser));
  requester.join();
  EXPECT_TRUE(browser->running());
  EXPECT_FALSE(shutdown.wait_for_end_or_request(browser)) << "once requested, no wait at all";
  browser->finish();
}

TEST(ShutdownRequest, AWaitEndsWithTheChild) {
  ShutdownRequest shutdown;
  const auto browser = std::make_shared<FakeChild>(FakeChild::Behaviour::kHangs, 0);
  std::thread closer([&] { browser->finish(3); });
  EXPECT_TRUE(shutdown.wait_for_end_or_request(browser));
  closer.join();
  EXPECT_FALSE(shutdown.requested());
}

}  // namespace
}  // namespace ketrona
