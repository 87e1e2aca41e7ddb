#include "platform/desktop/qt/app_notifications.h"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/desktop/notification_clicks.h"
#include "platform/desktop/status_notification.h"

using ClickKeys = ketrona::NotificationClicks<std::string>;

// The center calls its delegate on a queue of its own; clicks go on to the main thread.
@interface KetronaNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
- (instancetype)initWithClicks:(ClickKeys*)clicks mainThread:(QObject*)mainThread;
@end

@implementation KetronaNotificationDelegate {
  ClickKeys* clicks_;
  QObject* mainThread_;
}

- (instancetype)initWithClicks:(ClickKeys*)clicks mainThread:(QObject*)mainThread {
  self = [super init];
  if (self != nil) {
    clicks_ = clicks;
    mainThread_ = mainThread;
  }
  return self;
}

// Shown while the launcher is the active app too (its menu open), which the system would otherwise hold
// back. No sound: the launcher asks for none.
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
  completionHandler(UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList);
}

- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler {
  if ([response.actionIdentifier isEqualToString:UNNotificationDefaultActionIdentifier]) {
    const char* identifier = response.notification.request.identifier.UTF8String;
    if (identifier != nullptr) {
      if (auto click = clicks_->take(identifier)) {
        QMetaObject::invokeMethod(mainThread_, std::move(click), Qt::QueuedConnection);
      }
    }
  }
  completionHandler();
}

@end

namespace ketrona {
namespace {

// The center belongs to an app bundle: asked for outside one (the bare executable of a build tree), it
// raises an exception instead.
bool in_app_bundle() {
  NSBundle* bundle = [NSBundle mainBundle];
  return bundle.bundleIdentifier != nil && [bundle.bundlePath.pathExtension isEqualToString:@"app"];
}

// The center answers through completion handlers on a queue of its own; the notifying thread waits for
// them until `deadline`.
bool wait_until(dispatch_semaphore_t answered, dispatch_time_t deadline) {
  return dispatch_semaphore_wait(answered, deadline) == 0;
}

bool authorized(UNUserNotificationCenter* center, dispatch_time_t deadline) {
  dispatch_semaphore_t answered = dispatch_semaphore_create(0);
  __block UNAuthorizationStatus status = UNAuthorizationStatusNotDetermined;
  [center getNotificationSettingsWithCompletionHandler:^(UNNotificationSettings* settings) {
    status = settings.authorizationStatus;
    dispatch_semaphore_signal(answered);
  }];
  if (!wait_until(answered, deadline)) return false;
  return status == UNAuthorizationStatusAuthorized || status == UNAuthorizationStatusProvisional;
}

bool added(UNUserNotificationCenter* center, UNNotificationRequest* request, dispatch_time_t deadline) {
  dispatch_semaphore_t answered = dispatch_semaphore_create(0);
  __block BOOL accepted = NO;
  [center addNotificationRequest:request
           withCompletionHandler:^(NSError* error) {
             accepted = error == nil;
             dispatch_semaphore_signal(answered);
           }];
  return wait_until(answered, deadline) && accepted;
}

}  // namespace

struct AppNotifications::State {
  ClickKeys clicks;
  KetronaNotificationDelegate* delegate = nil;  // the center keeps it weakly
};

AppNotifications::AppNotifications(const std::string& /*app_name*/, QObject& main_thread)
    : state_(std::make_unique<State>()) {
  @autoreleasepool {
    if (!in_app_bundle()) return;
    UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
    state_->delegate = [[KetronaNotificationDelegate alloc] initWithClicks:&state_->clicks mainThread:&main_thread];
    center.delegate = state_->delegate;
    // The system asks the user once and keeps the answer, which System Settings > Notifications
    // changes. Until it is yes, notifications take the fallback.
    [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL, NSError*){
                          }];
  }
}

AppNotifications::~AppNotifications() {
  if (state_->delegate == nil) return;
  @autoreleasepool {
    [UNUserNotificationCenter currentNotificationCenter].delegate = nil;
  }
}

bool AppNotifications::show(const std::string& title, const std::string& body, std::function<void()> on_click) {
  if (state_->delegate == nil) return false;
  // The poller's thread has no pool of its own and never ends.
  @autoreleasepool {
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kNotificationToolDeadline);
    const dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(wait.count()));
    UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
    if (!authorized(center, deadline)) return false;

    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    // Plain text; a text that is no valid UTF-8 shows U+FFFD where it is not.
    content.title = QString::fromStdString(title).toNSString();
    content.body = QString::fromStdString(body).toNSString();
    NSString* identifier = [NSUUID UUID].UUIDString;
    UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:identifier
                                                                          content:content
                                                                          trigger:nil];
    const std::string key = identifier.UTF8String;
    state_->clicks.add(key, std::move(on_click));
    if (added(center, request, deadline)) return true;
    state_->clicks.forget(key);
    return false;
  }
}

}  // namespace ketrona
