#include "update/image_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "base/base64.h"

namespace ketrona {
namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string image_signature_message(std::string_view version, std::string_view platform_tag,
                                    std::string_view sha256_hex) {
  std::string message = "ketrona-update\n";
  message.append(version).append("\n").append(platform_tag).append("\n").append(sha256_hex);
  return message;
}

std::optional<std::string> decode_image_signature(std::string_view base64) {
  auto signature = base64_decode(base64);
  if (!signature || signature->size() != kSignatureBytes) return std::nullopt;
  return signature;
}

bool verify_image_signature(std::string_view public_key_base64, std::string_view message, std::string_view signature) {
  const auto raw_key = base64_decode(public_key_base64);
  if (!raw_key || raw_key->size() != kPublicKeyBytes || signature.size() != kSignatureBytes) return false;
  const std::unique_ptr<EVP_PKEY, KeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(*raw_key), raw_key->size()));
  const std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  // Ed25519 takes the message whole (no separate digest), in one call.
  const bool verified =
      key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message), message.size()) == 1;
  // A refusal leaves errors queued on this thread, where the next TLS handshake of this thread's HTTP
  // handle would trip over them.
  ERR_clear_error();
  return verified;
}

}  // namespace ketrona
