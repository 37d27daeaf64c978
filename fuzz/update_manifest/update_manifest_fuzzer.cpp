// Random manifests through the updater's reader.
//
// The first byte picks what the rest is: an envelope as a server sends it
// (checked against the fuzzer's own key, so mostly refused at the
// signature), a body read without its signature, or a body the fuzzer signs
// itself and wraps, so that inputs get past the signature to the body.
//
// Besides crashes and sanitizer reports it traps when a manifest is accepted
// with a size outside 1 byte .. 1 GiB, an installer address that is too long
// or off the service's origin, or a version that does not read back the
// same; and when a self-signed envelope is judged differently from its body.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "fuzz_check.hpp"
#include "update/manifest.hpp"
#include "url/url.hpp"

namespace {

using fuzz_support::check;

constexpr std::string_view kOrigin = "https://app.example.com";

struct Key {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  update::PublicKey public_key;

  Key() {
    check(sodium_init() >= 0);
    // A fixed seed: the seed corpus's envelopes are signed with this key.
    const std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    crypto_sign_seed_keypair(pub.data(), secret.data(), seed.data());
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pub.data(), pub.size());
    public_key = *update::PublicKey::from_hex(hex);
  }

  std::string envelope(std::string_view body) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                         secret.data());
    char hex[2 * crypto_sign_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, sig.data(), sig.size());
    return R"({"manifest":)" + base::json::quote(body) + R"(,"signature":")" + hex + "\"}";
  }
};

void check_accepted(const update::Result<update::Manifest>& m) {
  if (!m) return;
  check(m->size >= 1 && m->size <= update::kMaxInstallerBytes);
  check(m->installer_url.size() <= update::kMaxUrlBytes);
  const auto parsed = url::Url::parse(m->installer_url);
  check(parsed.has_value() && parsed->origin().serialize() == kOrigin);
  const auto again = shell::SemVer::parse(m->version.to_string());
  check(again.has_value() && *again == m->version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Key key;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      check_accepted(update::read_manifest(rest, key.public_key, kOrigin));
      break;
    case 1:
      check_accepted(update::read_manifest_body(rest, kOrigin));
      break;
    default: {
      // The envelope carries text: bytes that are not UTF-8 cannot be
      // signed through it (the writer repairs them, the signature then fails).
      if (!base::is_valid_utf8(rest)) break;
      const auto body = update::read_manifest_body(rest, kOrigin);
      const auto signed_read = update::read_manifest(key.envelope(rest), key.public_key, kOrigin);
      check_accepted(signed_read);
      check(body.has_value() == signed_read.has_value());
      if (!body) check(body.error().kind == signed_read.error().kind);
      break;
    }
  }
  return 0;
}
