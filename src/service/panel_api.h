#pragma once

#include <chrono>
#include <string_view>

namespace ketrona {

// What the launcher sends to the panel service and how long it waits for each answer.
inline constexpr const char* REGISTER_TOKEN_PATH = "/api/register-token";
inline constexpr const char* POLL_PATH = "/api/launcher/poll";
inline constexpr const char* MAINTENANCE_STATUS_PATH = "/api/maintenance-status";
inline constexpr const char* DOWNLOADS_PATH = "/api/downloads";
inline constexpr const char* LOGIN_PAGE_PATH = "/modules/login?t=";
inline constexpr const char* MAINTENANCE_PAGE_PATH = "/maintenance";

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds REGISTER_TOKEN_TIMEOUT = 10s;
inline constexpr std::chrono::milliseconds POLL_TIMEOUT = 15s;
inline constexpr std::chrono::milliseconds MAINTENANCE_TIMEOUT_AT_START = 10s;
inline constexpr std::chrono::milliseconds MAINTENANCE_TIMEOUT_FROM_MENU = 8s;
inline constexpr std::chrono::milliseconds DOWNLOADS_TIMEOUT = 10s;
inline constexpr std::chrono::milliseconds IMAGE_DOWNLOAD_TIMEOUT = 180s;

}  // namespace ketrona
