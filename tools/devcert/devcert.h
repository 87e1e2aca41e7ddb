#pragma once

#include <filesystem>

namespace ketrona::devcert {

struct CertificateFiles {
  std::filesystem::path ca;          // ca.pem: the certificate a client trusts
  std::filesystem::path server;      // server.pem: for 127.0.0.1, ::1 and localhost
  std::filesystem::path server_key;  // server-key.pem, readable by the owner only
};

// Makes a CA and a server certificate signed by it in dir, creating dir when needed. Files that are
// still good for a while are kept, so a restarted service keeps the CA its clients already trust; a
// server certificate that no longer fits is issued again by the kept CA. Throws std::runtime_error.
CertificateFiles ensure(const std::filesystem::path& dir);

// A server certificate that must fail verification against the ca.pem written beside it.
enum class Flaw {
  kExpired,    // signed by the CA, but its validity ended yesterday
  kUntrusted,  // valid, but signed by another CA that is not written anywhere
};

// Writes fresh files with the given flaw into dir, replacing what is there. For tests.
CertificateFiles make_flawed(const std::filesystem::path& dir, Flaw flaw);

}  // namespace ketrona::devcert
