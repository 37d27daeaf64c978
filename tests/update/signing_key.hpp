// A throwaway Ed25519 key pair for the tests, and manifests signed with it.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace update_test {

struct SigningKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};

  SigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pub.data(), secret.data());
  }

  std::string public_hex() const {
    std::string hex(pub.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), pub.data(), pub.size());
    hex.pop_back();
    return hex;
  }

  std::string signature_hex(std::string_view body) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                         secret.data());
    std::string hex(sig.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), sig.data(), sig.size());
    hex.pop_back();
    return hex;
  }

  /// The envelope the release tool writes for `body`.
  std::string envelope(std::string_view body) const {
    return R"({"manifest":)" + base::json::quote(body) + R"(,"signature":")" + signature_hex(body) + "\"}";
  }
};

/// SHA-256 of `bytes` as lower-case hex, as the release tool writes it.
inline std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> d{};
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex(d.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), d.data(), d.size());
  hex.pop_back();
  return hex;
}

}  // namespace update_test
