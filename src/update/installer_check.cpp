/*
 * Checks a downloaded installer against its manifest's length and SHA-256. It can check while the
 * download arrives, chunk by chunk, or over a finished file. InstallerCheck hashes each chunk it
 * accepts and counts its bytes. It stops accepting once the count would pass the manifest's size.
 * finish() is allowed once, and it compares the length before the digest. check_installer_file
 * reads the file in 64 KiB chunks through the same object.
 */
#include "update/installer_check.hpp"

#include <fstream>
#include <vector>

#include "update/sodium_init.hpp"

namespace update {

InstallerCheck::InstallerCheck(const Manifest& manifest)
    : expected_size_(manifest.size), expected_digest_(manifest.sha256) {
  crypto_hash_sha256_init(&state_);
}

bool InstallerCheck::feed(std::span<const std::uint8_t> bytes) {
  if (overrun_ || finished_) return false;
  // Compared against the bytes still allowed, so the sum cannot overflow; received_ never exceeds
  // expected_size_. Example: size 100, 90 received, a 20-byte chunk is more than 10 and sets
  // overrun_.
  if (bytes.size() > expected_size_ - received_) {
    overrun_ = true;
    return false;
  }
  received_ += bytes.size();
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
  return true;
}

Result<void> InstallerCheck::finish() {
  if (finished_) return fail(ErrorKind::out_of_turn, "the download was checked already");
  finished_ = true;
  // An overrun reports "longer" even though received_ stopped short of the size.
  if (overrun_ || received_ != expected_size_) {
    return fail(ErrorKind::wrong_size, "the download is " + std::string(overrun_ ? "longer" : "shorter") +
                                           " than the manifest's " + std::to_string(expected_size_) + " bytes");
  }
  Sha256Digest digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  // libsodium's comparison takes the same time wherever the first difference falls; 0 means equal.
  if (sodium_memcmp(digest.data(), expected_digest_.data(), digest.size()) != 0) {
    return fail(ErrorKind::wrong_digest, "the download's SHA-256 is not the manifest's");
  }
  return {};
}

Result<void> check_installer_file(const std::filesystem::path& file, const Manifest& manifest) {
  if (!sodium_ready()) return fail(ErrorKind::no_crypto, "libsodium did not start");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(ErrorKind::unreadable, "the download cannot be opened");
  InstallerCheck check(manifest);
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // The final short read sets eof, but gcount still holds its bytes, so they are fed before the
    // loop ends. A refused chunk stops reading, and finish() then reports it as longer.
    if (got > 0 && !check.feed(std::span(buffer.data(), got))) break;
  }
  // Only bad() counts, because the last short read also sets failbit at a normal end of file.
  if (in.bad()) return fail(ErrorKind::unreadable, "the download could not be read to its end");
  return check.finish();
}

}  // namespace update
