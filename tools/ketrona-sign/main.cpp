// ketrona-sign: makes the release key of update images and signs each release's images with it.
// A developer's tool: the launcher only checks signatures, with the public key built in.
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ketrona-sign/release_key.h"
#include "platform/os/os_profile.h"

namespace {

using ketrona::signing::ReleaseKey;

constexpr const char* kKeyFileName = "ketrona-update-key.pem";

constexpr const char* kUsage = R"(usage: ketrona-sign keygen DIR
       ketrona-sign sign --key PEM --version V --platform mac|linux FILE

keygen  makes a new Ed25519 release key: writes its private half to DIR/ketrona-update-key.pem
        (mode 0600; an existing file is never overwritten) and prints its public half, the value of
        the build setting KETRONA_UPDATE_PUBLIC_KEY.
sign    prints the signature of the update image FILE offered as version V for the platform, the
        value of the downloads answer's member "mac_signature" or "linux_signature". V is the
        "version" text exactly as the service sends it.
)";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int keygen(const std::filesystem::path& dir) {
  if (!std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  }
  const auto file = dir / kKeyFileName;
  const ReleaseKey key = ReleaseKey::generate();
  ketrona::signing::write_private_file(file, key.private_key_pem());
  std::cerr << "ketrona-sign: private key written to " << file.string() << "; keep it secret.\n"
            << "Build with -DKETRONA_UPDATE_PUBLIC_KEY=<the line below>.\n";
  std::cout << key.public_key_base64() << '\n';
  return 0;
}

bool known_platform(std::string_view tag) {
  return tag == ketrona::macos_profile().platform_tag || tag == ketrona::linux_profile().platform_tag;
}

int sign(std::span<char* const> args) {
  std::map<std::string_view, std::optional<std::string>> options{{"--key", {}}, {"--version", {}}, {"--platform", {}}};
  std::optional<std::filesystem::path> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (const auto option = options.find(arg); option != options.end()) {
      if (++i >= args.size()) throw UsageError(std::string(arg) + " wants a value");
      option->second = args[i];
    } else if (!file && !arg.starts_with("--")) {
      file = std::filesystem::path(arg);
    } else {
      throw UsageError("unexpected argument: " + std::string(arg));
    }
  }
  for (const auto& [name, value] : options) {
    if (!value) throw UsageError("missing " + std::string(name));
  }
  if (!file) throw UsageError("missing the image FILE");
  if (options["--version"]->empty()) throw UsageError("the version is empty");
  if (!known_platform(*options["--platform"])) throw UsageError("the platform is mac or linux");
  const ReleaseKey key = ReleaseKey::load(*options["--key"]);
  std::cout << ketrona::signing::image_signature(key, *options["--version"], *options["--platform"], *file) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  try {
    if (args.size() == 2 && std::string_view(args[0]) == "keygen") return keygen(args[1]);
    if (!args.empty() && std::string_view(args[0]) == "sign") return sign(args.subspan(1));
    if (args.size() == 1 && (std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h")) {
      std::cout << kUsage;
      return 0;
    }
    throw UsageError("expected keygen or sign");
  } catch (const UsageError& e) {
    std::cerr << "ketrona-sign: " << e.what() << '\n' << kUsage;
    return 64;
  } catch (const std::exception& e) {
    std::cerr << "ketrona-sign: " << e.what() << '\n';
    return 1;
  }
}
