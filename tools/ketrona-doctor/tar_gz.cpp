#include "ketrona-doctor/tar_gz.h"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace ketrona::doctor {
namespace {

constexpr std::size_t kBlock = 512;

struct GzClose {
  void operator()(gzFile_s* file) const { gzclose(file); }
};

// `value` in octal, zero-padded to fill `field` but its last byte, which stays NUL.
void put_octal(char* field, std::size_t size, unsigned long long value) {
  std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), value);
}

std::array<char, kBlock> header(const ArchiveMember& member, std::time_t mtime) {
  if (member.name.size() >= 100) throw std::runtime_error("archive member name too long: " + member.name);
  std::array<char, kBlock> block{};
  std::memcpy(block.data(), member.name.data(), member.name.size());
  put_octal(&block[100], 8, 0600);                    // mode
  put_octal(&block[108], 8, 0);                       // uid
  put_octal(&block[116], 8, 0);                       // gid
  put_octal(&block[124], 12, member.content.size());  // size
  put_octal(&block[136], 12, static_cast<unsigned long long>(mtime > 0 ? mtime : 0));
  block[156] = '0';                      // a regular file
  std::memcpy(&block[257], "ustar", 6);  // magic, NUL-ended
  std::memcpy(&block[263], "00", 2);     // version
  // The checksum counts its own field as eight spaces.
  std::memset(&block[148], ' ', 8);
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  std::snprintf(&block[148], 8, "%06o", sum);
  block[155] = ' ';
  return block;
}

}  // namespace

void write_tar_gz(int fd, const std::vector<ArchiveMember>& members, std::time_t mtime) {
  const int own = ::dup(fd);
  if (own < 0) throw std::system_error(errno, std::generic_category(), "cannot write the archive");
  std::unique_ptr<gzFile_s, GzClose> gz(gzdopen(own, "wb9"));
  if (!gz) {
    ::close(own);
    throw std::runtime_error("cannot compress the archive");
  }
  const auto put = [&gz](const char* data, std::size_t size) {
    if (size > 0 && gzwrite(gz.get(), data, static_cast<unsigned>(size)) != static_cast<int>(size)) {
      int code = 0;
      throw std::runtime_error(std::string("cannot write the archive: ") + gzerror(gz.get(), &code));
    }
  };
  const std::array<char, kBlock> zeros{};
  for (const auto& member : members) {
    const auto head = header(member, mtime);
    put(head.data(), head.size());
    put(member.content.data(), member.content.size());
    put(zeros.data(), (kBlock - member.content.size() % kBlock) % kBlock);
  }
  // The end of the archive: two empty blocks.
  put(zeros.data(), kBlock);
  put(zeros.data(), kBlock);
  // Closing flushes what zlib still holds: where a full disk shows.
  if (const int closed = gzclose(gz.release()); closed != Z_OK) {
    throw std::runtime_error("cannot finish the archive: " + (closed == Z_ERRNO
                                                                  ? std::generic_category().message(errno)
                                                                  : "zlib error " + std::to_string(closed)));
  }
}

}  // namespace ketrona::doctor
