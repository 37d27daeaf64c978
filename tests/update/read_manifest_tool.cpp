// Reads a manifest file as the program does, for the release tool's test:
//   read_manifest_tool MANIFEST PUBLIC_KEY_HEX ORIGIN [INSTALLER]
// prints the version and exits 0 when the manifest (and the installer,
// when given) passes every check; prints the error and exits 1 otherwise.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "update/installer_check.hpp"
#include "update/manifest.hpp"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: read_manifest_tool MANIFEST PUBLIC_KEY_HEX ORIGIN [INSTALLER]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto key = update::PublicKey::from_hex(argv[2]);
  if (!key) {
    std::cerr << key.error().message << "\n";
    return 1;
  }
  auto manifest = update::read_manifest(text.str(), *key, argv[3]);
  if (!manifest) {
    std::cerr << manifest.error().message << "\n";
    return 1;
  }
  if (argc == 5) {
    auto checked = update::check_installer_file(argv[4], *manifest);
    if (!checked) {
      std::cerr << checked.error().message << "\n";
      return 1;
    }
  }
  std::cout << manifest->version.to_string() << "\n";
  return 0;
}
