#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ketrona::signing {

// An Ed25519 release key with its private half: what signs update images. Never part of the launcher.
class ReleaseKey {
 public:
  // A new random key. Throws std::runtime_error.
  static ReleaseKey generate();
  // The private key in a PEM file (PKCS #8, as OpenSSL writes it). Throws std::runtime_error when the
  // file cannot be read or holds no Ed25519 private key.
  static ReleaseKey load(const std::filesystem::path& pem_file);

  // The public key as the build setting KETRONA_UPDATE_PUBLIC_KEY takes it: standard Base64 of its
  // raw 32 bytes.
  [[nodiscard]] std::string public_key_base64() const;
  // The private key as PEM text.
  [[nodiscard]] std::string private_key_pem() const;
  // The raw 64-byte Ed25519 signature of `message`.
  [[nodiscard]] std::string sign(std::string_view message) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit ReleaseKey(EVP_PKEY* key) : key_(key) {}

  std::unique_ptr<EVP_PKEY, Free> key_;
};

// Writes `text` to a new file readable by its owner only (mode 0600). Never replaces or follows
// anything at that path. Throws std::system_error.
void write_private_file(const std::filesystem::path& file, std::string_view text);

// The SHA-256 of a file's bytes as lower-case hex, read piece by piece. Throws std::runtime_error.
std::string file_sha256_hex(const std::filesystem::path& file);

// The signature of an image for a version and platform, as the downloads answer carries it beside
// the image's address (standard Base64). Throws std::runtime_error.
std::string image_signature(const ReleaseKey& key, std::string_view version, std::string_view platform_tag,
                            const std::filesystem::path& image);

}  // namespace ketrona::signing
