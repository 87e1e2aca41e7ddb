#include "devcert/devcert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "devcert/x509_issue.h"

namespace ketrona::devcert {
namespace {

constexpr const char* kCaName = "Ketrona Development CA";
constexpr DaysValid kCaDays{-1, 3650};
constexpr DaysValid kServerDays{-1, 825};  // the longest life Apple platforms accept for a TLS server
constexpr int kRenewDays = 30;             // files that end sooner are made again

struct Layout {
  explicit Layout(const std::filesystem::path& dir)
      : ca_key(dir / "ca-key.pem"), files{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"} {}
  std::filesystem::path ca_key;
  CertificateFiles files;
};

[[noreturn]] void fail_on(const std::filesystem::path& file, const char* what) {
  throw std::runtime_error(std::string("devcert: cannot ") + what + " " + file.string() + ": " +
                           std::generic_category().message(errno));
}

// Written beside the target and renamed over it: a reader never meets half a file, and a key file is
// never readable by others, not even for a moment.
void write_file(const std::filesystem::path& file, const std::string& text, mode_t mode) {
  const std::filesystem::path temporary = file.string() + ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail_on(temporary, "create");
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail_on(temporary, "write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail_on(temporary, "write");
  if (::rename(temporary.c_str(), file.c_str()) != 0) fail_on(file, "replace");
}

void write_cert(const std::filesystem::path& file, const Identity& identity) {
  write_file(file, to_pem(*identity.cert), 0644);
}
void write_key(const std::filesystem::path& file, const Identity& identity) {
  write_file(file, to_pem(*identity.key), 0600);
}

Identity read_identity(const std::filesystem::path& cert, const std::filesystem::path& key) {
  return {read_key(key), read_cert(cert)};
}

}  // namespace

CertificateFiles ensure(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const Layout layout(dir);
  const CertificateFiles& files = layout.files;

  Identity ca = read_identity(files.ca, layout.ca_key);
  const bool kept_ca = usable_ca(ca, kRenewDays);
  if (!kept_ca) {
    ca = issue_ca(kCaName, kCaDays);
    write_key(layout.ca_key, ca);
    write_cert(files.ca, ca);
  }
  if (!kept_ca || !usable_loopback_server(read_identity(files.server, files.server_key), ca, kRenewDays)) {
    const Identity server = issue_loopback_server(ca, kServerDays);
    write_key(files.server_key, server);
    write_cert(files.server, server);
  }
  return files;
}

CertificateFiles make_flawed(const std::filesystem::path& dir, Flaw flaw) {
  std::filesystem::create_directories(dir);
  CertificateFiles files = Layout(dir).files;
  const Identity ca = issue_ca(kCaName, kCaDays);
  const Identity server = flaw == Flaw::kExpired
                              ? issue_loopback_server(ca, {-30, -1})
                              : issue_loopback_server(issue_ca("Ketrona Untrusted Test CA", kCaDays), kServerDays);
  write_cert(files.ca, ca);
  write_key(files.server_key, server);
  write_cert(files.server, server);
  return files;
}

}  // namespace ketrona::devcert
