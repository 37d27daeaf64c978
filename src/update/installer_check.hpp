// The downloaded installer against its manifest: length and SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include <sodium.h>

#include "update/errors.hpp"
#include "update/manifest.hpp"

namespace update {

/// Checks a download as it arrives, so that the downloader can stop as soon
/// as it runs past the manifest's size instead of filling the disk.
class InstallerCheck {
 public:
  explicit InstallerCheck(const Manifest& manifest);

  /// The next bytes of the download. False (and every later call false) once
  /// the download is longer than the manifest says: stop and delete it.
  bool feed(std::span<const std::uint8_t> bytes);
  /// After the last byte: the length and then the digest against the manifest.
  Result<void> finish();

 private:
  std::uint64_t expected_size_;
  Sha256Digest expected_digest_;
  std::uint64_t received_ = 0;
  bool overrun_ = false;
  bool finished_ = false;
  crypto_hash_sha256_state state_{};
};

/// The whole check over a file already on disk.
Result<void> check_installer_file(const std::filesystem::path& file, const Manifest& manifest);

}  // namespace update
