// The web files embedded in the executable, and how the shell finds and
// serves them.
//
// The table itself is generated at build time by harumona_embed_web() (see
// CMakeLists.txt here): each library made that way defines embedded_files().
// Link exactly one of them (hm_assets for the shipped program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace assets {

/// How an entry's bytes are stored.
enum class StoredForm : std::uint8_t {
  kPlain,   ///< as is (builds without a Brotli library)
  kBrotli,  ///< RFC 7932 stream
};

/// One embedded file.
struct EmbeddedFile {
  std::string_view key;                 ///< absolute path in the local origin, e.g. "/index.html"
  std::span<const std::uint8_t> stored; ///< the bytes as stored
  StoredForm form;
  std::size_t size;                     ///< length of the served (decompressed) content
};

/// The table of the linked assets library, sorted by key.
std::span<const EmbeddedFile> embedded_files();

/// The entry whose key is exactly `key`, or nullptr.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view key);

/// The shell's lookup of a local path: a trailing "/" is dropped, an empty
/// path means "index.html", a leading "/" is added; when that key is missing,
/// the path with ".html", then the path with "/index.html", then
/// "/index.html" are tried. nullptr when none of them exists.
const EmbeddedFile* lookup_local_path(std::span<const EmbeddedFile> table, std::string_view path);

/// The served content of `file`: decompressed, or copied when stored plain.
/// Fails only for a corrupt entry.
base::Expected<std::string, std::string> content_of(const EmbeddedFile& file);

/// The MIME type for a key, by extension ("text/html" for ".html").
std::string_view mime_type_for(std::string_view key);

/// A file as the shell hands it to the engine.
struct LocalFile {
  std::string bytes;
  std::string_view mime_type;
};

/// lookup_local_path(), then content_of() and mime_type_for(). nullopt when
/// nothing matches (or the entry is corrupt, which the build's own tests rule out).
std::optional<LocalFile> serve_local_path(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace assets
