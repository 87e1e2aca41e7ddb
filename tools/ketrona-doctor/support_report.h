#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ketrona-doctor/doctor_context.h"
#include "ketrona-doctor/tar_gz.h"

namespace ketrona::doctor {

// What support reads in a report: the checks in both forms, the end of the log in plain text, and
// the versions of what the launcher runs on. Every secret the doctor knows of is taken out of each
// member (see without_secrets).
std::vector<ArchiveMember> report_members(const DoctorContext& ctx, const std::string& text_answer,
                                          const std::string& json_answer);

// The last `tail_bytes` of a scrambled log as ketrona-log prints it, its lines that are no record
// named as such; the first line, likely cut, is left out. A note says when the log was longer.
std::string decoded_log_tail(const std::filesystem::path& file, const LogKey& key, std::uintmax_t tail_bytes);

// `text` with every one of `secrets` (those of at least four characters) replaced by "[removed]".
std::string without_secrets(std::string text, const std::vector<std::string>& secrets);

// The secrets a report must never hold, as far as the doctor knows them: the build's keys, the whole
// device identifier, and the login of the proxy that the launcher's requests to the service take
// (named by the environment, the desktop settings or their PAC file).
std::vector<std::string> known_secrets(const DoctorContext& ctx);

}  // namespace ketrona::doctor
