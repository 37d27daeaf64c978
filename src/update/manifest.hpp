// The signed update manifest and its reader.
//
// The manifest is a JSON envelope of exactly two members:
//
//   {"manifest":"<body>","signature":"<128 lower-case hex digits>"}
//
// where the signature is the detached Ed25519 signature of the body string's
// UTF-8 bytes, exactly as they decode from the envelope, and the body is
// itself JSON text of exactly four members:
//
//   {"version":"0.2.0","url":"https://<origin>/<path>","size":123,"sha256":"<64 hex>"}
//
// Signing the body's bytes rather than a re-serialised value keeps the
// check free of any canonical form: what was signed is what is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/semver.hpp"
#include "update/errors.hpp"

namespace update {

/// Bounds of the format, so that a hostile server cannot make the reader or
/// the download hold more than this.
inline constexpr std::size_t kMaxManifestBytes = 16 * 1024;  ///< the body
/// The envelope: the body escaped as a JSON string (at most six bytes per
/// byte, \u00xx), the signature and the member names.
inline constexpr std::size_t kMaxEnvelopeBytes = 6 * kMaxManifestBytes + 1024;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::size_t kMaxVersionBytes = 64;
inline constexpr std::uint64_t kMaxInstallerBytes = std::uint64_t{1} << 30;  // 1 GiB

using Sha256Digest = std::array<std::uint8_t, 32>;

/// An Ed25519 public key.
class PublicKey {
 public:
  /// 64 lower-case hex digits, as the build setting holds it.
  static Result<PublicKey> from_hex(std::string_view hex);
  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

/// A manifest whose signature, origin, bounds and spelling have been checked.
struct Manifest {
  shell::SemVer version;
  std::string installer_url;  ///< absolute, serialised exactly as the URL parser does
  std::uint64_t size = 0;     ///< bytes, 1 .. kMaxInstallerBytes
  Sha256Digest sha256{};
};

/// Reads the envelope: checks the signature over the body's bytes under
/// `key`, then reads the body with read_manifest_body.
Result<Manifest> read_manifest(std::string_view envelope, const PublicKey& key, std::string_view origin);

/// Reads a body whose signature has been checked already (or, in tests and
/// the fuzzer, is not the point). `origin` is the service's serialised
/// origin: the installer's address must have exactly that origin.
Result<Manifest> read_manifest_body(std::string_view body, std::string_view origin);

/// Exactly `out.size() * 2` lower-case hex digits into `out`.
bool decode_hex(std::string_view hex, std::uint8_t* out, std::size_t out_size);

}  // namespace update
