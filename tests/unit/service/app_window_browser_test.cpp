#include "service/app_window_browser.h"

#include <gtest/gtest.h>

#include "support/recording_spawner.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::FakeChild;

std::shared_ptr<FakeChild> running_child() { return std::make_shared<FakeChild>(FakeChild::Behaviour::kHangs, 0); }
std::shared_ptr<FakeChild> ended_child(int status) {
  return std::make_shared<FakeChild>(FakeChild::Behaviour::kExits, status);
}

TEST(AppWindowBrowser, IsTheStartedBrowserWhenNoEarlierOneRuns) {
  const auto started = running_child();
  EXPECT_EQ(app_window_browser(started, nullptr), started);
  EXPECT_EQ(app_window_browser(started, ended_child(0)), started);
}

TEST(AppWindowBrowser, AStartThatHandedItsPageOverLeavesTheEarlierBrowserInCharge) {
  const auto earlier = running_child();
  const auto browser = app_window_browser(ended_child(0), earlier);

  EXPECT_TRUE(browser->running());
  EXPECT_FALSE(browser->wait_for(10ms));
  EXPECT_GT(earlier->last_deadline(), 0ms) << "waited on what is left of the deadline";
  EXPECT_LE(earlier->last_deadline(), 10ms);
  browser->terminate();
  EXPECT_TRUE(earlier->terminated());
  EXPECT_FALSE(browser->running());
  EXPECT_EQ(browser->wait(), 128 + 15);
}

TEST(AppWindowBrowser, AStartThatFailedIsNoHandOver) {
  const auto earlier = running_child();
  const auto browser = app_window_browser(ended_child(3), earlier);
  EXPECT_FALSE(browser->running());
  EXPECT_TRUE(browser->wait_for(10ms));
  EXPECT_EQ(browser->wait(), 3);
  EXPECT_TRUE(earlier->running());
}

TEST(AppWindowBrowser, WhileTheStartRunsItIsTheWindowAndEndingReachesBoth) {
  const auto started = running_child();
  const auto earlier = running_child();
  const auto browser = app_window_browser(started, earlier);
  EXPECT_TRUE(browser->running());
  browser->kill();
  EXPECT_TRUE(started->killed());
  EXPECT_TRUE(earlier->killed());

  // Opened again and again while the window stays open: each start hands over to the same browser.
  const auto first = running_child();
  auto chain = app_window_browser(ended_child(0), first);
  chain = app_window_browser(ended_child(0), chain);
  EXPECT_TRUE(chain->running());
  first->finish(0);
  EXPECT_FALSE(chain->running());
  EXPECT_EQ(chain->wait(), 0);
}

}  // namespace
}  // namespace ketrona
