#pragma once

#include <filesystem>
#include <string_view>

namespace ketrona {

// The file calls the launcher makes beside plain reading. Descriptors are the system's; each
// function that can fail returns false (or -1) and leaves the reason in errno, where the caller's
// message or diagnostic takes it from. Every descriptor opened here is closed on exec, so no child
// inherits it.

// Creates `path` as a new file open for writing, with permissions `mode` less the umask. Nothing
// that stands at the name is followed or replaced, a link included: a link planted there cannot send
// the data elsewhere. Returns the descriptor, or -1 (EEXIST when something is already there).
[[nodiscard]] int create_new_file(const std::filesystem::path& path, unsigned mode);

// Creates the directory `path` with permissions `mode` less the umask; its parent must exist.
// False with EEXIST when anything already stands at the name.
bool make_directory(const std::filesystem::path& path, unsigned mode);

// Takes from `path` every permission of its group and of others, when it is a directory or a regular
// file that belongs to this process's user. Only the name itself: a link there, and whatever it points
// to, are left alone, and so is anything of another user's. One status call when there is nothing to
// take. Nothing to report: a mode that cannot be changed stays as it was.
void restrict_to_owner(const std::filesystem::path& path);

// Appends `record` to `file` (created with permissions `mode` less the umask when missing) in one
// write, so that concurrent appenders, threads or processes, never interleave within a record. A
// record that does not fit whole (a full disk) is taken back while it is still the file's end: the
// piece left behind would swallow the next record once there is room again. True when the record
// was written whole (a short write sets no errno).
bool append_whole_record(const std::filesystem::path& file, std::string_view record, unsigned mode);

// REQUIRES: `fd` is open for writing.
// Writes all of `data`, in as many calls as the system needs. False on the first call that fails.
bool write_all(int fd, std::string_view data);

// Closes `fd`; false when the system reports that data could not be stored, which is where a full
// disk may first show. The descriptor is gone either way.
bool close_file(int fd);

// Puts `from` under the name `to` in one step, replacing what was there: whoever opens `to` finds
// the earlier file or the new one, never a part of either. Both names are in one file system.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the name `path` (a link itself, not what it points to). Fails with ENOENT when nothing is
// there.
bool remove_file(const std::filesystem::path& path);

}  // namespace ketrona
