#pragma once

#include <chrono>

namespace ketrona {

// What the launcher sends to the panel service and how long it waits for each answer.
inline constexpr const char* kRegisterTokenPath = "/api/register-token";
inline constexpr const char* kPollPath = "/api/launcher/poll";
inline constexpr const char* kMaintenanceStatusPath = "/api/maintenance-status";
inline constexpr const char* kDownloadsPath = "/api/downloads";
inline constexpr const char* kLoginPagePath = "/modules/login?t=";
inline constexpr const char* kMaintenancePagePath = "/maintenance";

inline constexpr std::chrono::milliseconds kRegisterTokenTimeout = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kPollTimeout = std::chrono::seconds(15);
inline constexpr std::chrono::milliseconds kMaintenanceTimeoutAtStart = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kMaintenanceTimeoutFromMenu = std::chrono::seconds(8);
inline constexpr std::chrono::milliseconds kDownloadsTimeout = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kImageDownloadTimeout = std::chrono::seconds(180);

}  // namespace ketrona
