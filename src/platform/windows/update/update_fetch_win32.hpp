// The updater's transfers over WinHTTP: the manifest and the installer, each
// one GET, bounded in time and size, without redirects, on the worker thread
// of the caller's choosing (the calls block).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/expected.hpp"
#include "update/errors.hpp"
#include "update/manifest.hpp"

namespace platform::windows {

struct FetchOptions {
  /// The longest wait for each step (name lookup, connection, request,
  /// each read): a server that stops answering costs this much.
  std::chrono::milliseconds step = std::chrono::seconds(30);
  /// The longest a whole transfer may take: a server that trickles bytes
  /// costs at most this.
  std::chrono::milliseconds total = std::chrono::minutes(10);
  /// http:// addresses too. Only the test build's observer allows it (for a
  /// loopback server); the shipped program fetches over https only.
  bool allow_http = false;
};

/// The body of a 200 answer to a GET of `url`, at most `max_bytes`.
base::Expected<std::string, std::string> fetch_bytes(const std::string& url, std::size_t max_bytes,
                                                     const FetchOptions& options);

/// What a download left: the installer's path, once its size and SHA-256
/// matched the manifest.
struct Download {
  update::Result<void> check;  ///< the installer check's verdict, or why the transfer failed
  std::wstring path;           ///< the file, only when `check` holds a value
};

/// Downloads `manifest`'s installer into `folder` (made owner-only if
/// missing; refused when it is a link), checked as it arrives. Anything that
/// fails or does not match is deleted before this returns.
Download download_installer(const update::Manifest& manifest, const std::wstring& folder,
                            const FetchOptions& options);

/// The folder the updater downloads into: "Updates" in the program's own
/// per-user folder.
base::Expected<std::wstring, std::string> update_folder();

/// Deletes what earlier runs left in `folder` (files this program names
/// only; anything else stays).
void remove_stale_installers(const std::wstring& folder);

}  // namespace platform::windows
