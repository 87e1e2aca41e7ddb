// Build-time helper: writes a header that holds a file as one standard Base64 string constant, so the
// launcher carries its tray icon without reading a file at run time.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "base/base64.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed-base64 INPUT CONSTANT_NAME OUTPUT_HEADER\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in || bytes.empty()) {
    std::cerr << "embed-base64: cannot read " << argv[1] << '\n';
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "// Generated from " << argv[1] << "; do not edit.\n"
      << "#pragma once\n\n#include <string_view>\n\nnamespace ketrona::build {\n\n"
      << "inline constexpr std::string_view " << argv[2] << " = \"" << ketrona::base64_encode(bytes) << "\";\n\n"
      << "}  // namespace ketrona::build\n";
  out.close();
  if (!out) {
    std::cerr << "embed-base64: cannot write " << argv[3] << '\n';
    return 1;
  }
  return 0;
}
