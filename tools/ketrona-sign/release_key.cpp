#include "ketrona-sign/release_key.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/base64.h"
#include "update/image_signature.h"
#include "update/sha256_stream.h"

namespace ketrona::signing {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void fail(const std::string& what) {
  ERR_clear_error();
  throw std::runtime_error(what);
}

}  // namespace

void ReleaseKey::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

ReleaseKey ReleaseKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) fail("cannot generate an Ed25519 key");
  return ReleaseKey(key);
}

ReleaseKey ReleaseKey::load(const std::filesystem::path& pem_file) {
  const std::unique_ptr<BIO, BioFree> in(BIO_new_file(pem_file.c_str(), "r"));
  if (!in) fail("cannot read " + pem_file.string());
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr);
  if (!key) fail(pem_file.string() + " holds no private key in PEM form");
  ReleaseKey loaded(key);
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) fail(pem_file.string() + " is not an Ed25519 key");
  return loaded;
}

std::string ReleaseKey::public_key_base64() const {
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1 || length != sizeof raw) {
    fail("cannot read the public key");
  }
  return base64_encode(std::string_view(reinterpret_cast<const char*>(raw), length));
}

std::string ReleaseKey::private_key_pem() const {
  const std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_PrivateKey(out.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("cannot write the private key");
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return {data, static_cast<std::size_t>(length)};
}

std::string ReleaseKey::sign(std::string_view message) const {
  const std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size()) {
    fail("cannot sign");
  }
  return signature;
}

void write_private_file(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
  // The mode asked for at creation may have been narrowed by the umask, never widened; make it exact.
  int error = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
  while (error == 0 && !text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0 || errno != EINTR) {
      error = written < 0 ? errno : EIO;
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(file.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write " + file.string());
  }
}

std::string file_sha256_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  Sha256Stream digest;
  std::vector<char> piece(65536);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    digest.add(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return digest.finish_hex();
}

std::string image_signature(const ReleaseKey& key, std::string_view version, std::string_view platform_tag,
                            const std::filesystem::path& image) {
  return base64_encode(key.sign(image_signature_message(version, platform_tag, file_sha256_hex(image))));
}

}  // namespace ketrona::signing
