#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace ketrona {

// SHA-256 of bytes that arrive piece by piece, so that what is hashed never has to be held whole.
class Sha256Stream {
 public:
  // Throws std::runtime_error when OpenSSL cannot provide the digest.
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added, as 64 lower-case hexadecimal digits. Nothing may be added after.
  std::string finish_hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace ketrona
