/*
 * Downloads over WinHTTP for the updater: the manifest as bytes in memory with a size cap, and the
 * installer streamed into an owner-only file in the profile's Updates folder. Both go through get,
 * which checks the scheme, sets per-step and total time bounds, turns off redirects and cookies,
 * accepts only status 200 and hands the body to a sink chunk by chunk. A sink that returns false
 * ends the transfer early without an error, so callers record why it stopped. download_installer
 * passes each chunk to update::InstallerCheck before writing it, and keeps the file only when the
 * check passes.
 */
#include "platform/windows/update/update_fetch_win32.hpp"

#include <windows.h>

#include <shlobj.h>
#include <winhttp.h>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/permissions/permission_file_win32.hpp"
#include "platform/windows/profile/profile_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "update/installer_check.hpp"

namespace platform::windows {
namespace {

using InternetHandle = UniqueHandle<HINTERNET, &WinHttpCloseHandle>;
using Clock = std::chrono::steady_clock;

// The files this program downloads into the folder, and only those.
constexpr const wchar_t* kInstallerPattern = L"update-*-setup.exe";

// It reads the thread's last error, so it must be called straight after the call that failed.
std::string failed(const char* what) { return std::string(what) + " failed: " + describe_error(GetLastError()); }

// WinHTTP takes int milliseconds. The count is clamped so that a zero or negative duration gives 1
// ms and a very long one stays in int range.
int millis(std::chrono::milliseconds d) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 1, 0x7fffffff));
}

// Streams the body of a 200 answer to `sink` (false from it stops the
// transfer, and is not an error of the transfer).
base::Expected<void, std::string> get(const std::string& url, const FetchOptions& options,
                                      const std::function<bool(std::span<const std::uint8_t>)>& sink) {
  // The deadline is checked only between reads, so a single slow read can run up to one step bound
  // past it.
  const auto deadline = Clock::now() + options.total;
  std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths with null pointers make WinHttpCrackUrl point these parts into wide itself,
  // so host and path are copied out of wide below.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return base::Unexpected(failed("reading the address"));
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // Plain http passes only when options.allow_http is set; every other scheme is refused.
  if (!secure && !(parts.nScheme == INTERNET_SCHEME_HTTP && options.allow_http)) {
    return base::Unexpected(std::string("not an https address: ") + url);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // Any query string stays after the path; an address with neither a path nor a query string gets
  // "/".
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  InternetHandle session(WinHttpOpen(L"Harumona-Updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return base::Unexpected(failed("starting WinHTTP"));
  // The same step bound applies to resolving, connecting, sending and receiving.
  const int step = millis(options.step);
  WinHttpSetTimeouts(session.get(), step, step, step, step);
  // The wait for the answer's headers has a bound of its own (90 s unless
  // set), which WinHttpSetTimeouts leaves alone.
  DWORD headers_bound = static_cast<DWORD>(step);
  WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_bound, sizeof headers_bound);
  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return base::Unexpected(failed("connecting"));
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return base::Unexpected(failed("making the request"));
  // Again on the request: not every WinHTTP passes the session's bounds on.
  WinHttpSetTimeouts(request.get(), step, step, step, step);
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_bound, sizeof headers_bound);
  // The manifest and the installer have fixed addresses on the service's
  // origin: a redirect could only lead somewhere the checks did not cover.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  // Nothing from earlier sessions: no cookies, no stored credentials.
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return base::Unexpected(failed("the request"));
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return base::Unexpected(failed("reading the answer"));
  }
  // Every other status is an error, including other 2xx codes and redirects, which are not
  // followed.
  if (status != 200) return base::Unexpected("the server answered " + std::to_string(status));
  // Every read goes through this one buffer, so the span that sink receives is valid only until
  // the next read.
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    if (Clock::now() > deadline) return base::Unexpected(std::string("the transfer took too long"));
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return base::Unexpected(failed("reading the body"));
    }
    // A read of zero bytes is the end of the body.
    if (got == 0) return {};
    if (!sink(std::span<const std::uint8_t>(buffer.data(), got))) return {};
  }
}

// Makes `folder` owner-only when it is missing; an existing one must be a
// real folder, not a link to somewhere else.
base::Expected<void, std::string> make_private_folder(const std::wstring& folder) {
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return base::Unexpected(descriptor.error());
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor->get();
  // parent is everything before the last backslash, the profile's folder.
  const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
  // The profile's folder, which the engine makes too; ours when we come first.
  if (!CreateDirectoryW(parent.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return base::Unexpected(failed("making the program's folder"));
  }
  // A folder made here gets the owner-only descriptor. For a folder that already exists, only its
  // kind is checked below.
  if (CreateDirectoryW(folder.c_str(), &attributes)) return {};
  if (GetLastError() != ERROR_ALREADY_EXISTS) return base::Unexpected(failed("making the update folder"));
  const DWORD found = GetFileAttributesW(folder.c_str());
  if (found == INVALID_FILE_ATTRIBUTES || !(found & FILE_ATTRIBUTE_DIRECTORY) || (found & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return base::Unexpected(std::string("the update folder is not a plain folder"));
  }
  return {};
}

}  // namespace

base::Expected<std::string, std::string> fetch_bytes(const std::string& url, std::size_t max_bytes,
                                                     const FetchOptions& options) {
  std::string body;
  bool too_large = false;
  auto done = get(url, options, [&](std::span<const std::uint8_t> bytes) {
    // The cap is tested before appending, so body never grows past max_bytes; with a cap of 1000,
    // 900 bytes held and a 200-byte chunk, the transfer stops and nothing from that chunk is kept.
    if (body.size() + bytes.size() > max_bytes) {
      too_large = true;
      return false;
    }
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  });
  if (!done) return base::Unexpected(done.error());
  // Stopping for size still counts as success in get, so too_large is what tells it apart here.
  if (too_large) return base::Unexpected("more than " + std::to_string(max_bytes) + " bytes");
  return body;
}

base::Expected<std::wstring, std::string> update_folder() {
  auto folder = user_data_folder();
  if (!folder) return folder;
  return *folder + L"\\Updates";
}

void remove_stale_installers(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  // Only names matching the installer pattern are searched, and matching directories are skipped.
  HANDLE search = FindFirstFileW((folder + L"\\" + kInstallerPattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

Download download_installer(const update::Manifest& manifest, const std::wstring& folder,
                            const FetchOptions& options) {
  auto fail = [](std::string message) {
    return Download{update::fail(update::ErrorKind::unreadable, std::move(message)), {}};
  };
  // The folder is checked or made before any file goes into it.
  if (auto made = make_private_folder(folder); !made) return fail(made.error());
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return fail(descriptor.error());
  // The version is the manifest's semantic version: digits, letters, '.',
  // '-' and '+', all harmless in a file name.
  const std::wstring path = folder + L"\\update-" + widen(manifest.version.to_string()) + L"-setup.exe";
  // Removing an earlier file of the same name lets CREATE_NEW succeed when the same version is
  // downloaded again.
  DeleteFileW(path.c_str());
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor->get();
  // The result starts as a failure, so any path that never reaches the check ends unsuccessful.
  Download result{update::fail(update::ErrorKind::unreadable, "not downloaded"), {}};
  {
    // CREATE_NEW: a fresh file with the owner-only list, never one that
    // was already there.
    KernelHandle file = file_handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(failed("making the download's file"));
    // The check sees each chunk before it is written, so bytes it rejects never reach the file.
    update::InstallerCheck check(manifest);
    bool write_failed = false;
    auto got = get(manifest.installer_url, options, [&](std::span<const std::uint8_t> bytes) {
      if (!check.feed(bytes)) return false;  // longer than the manifest says
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written != bytes.size()) {
        write_failed = true;
        return false;
      }
      return true;
    });
    // A failed transfer is reported first, then a failed write; only a complete transfer gets
    // check.finish(), which judges everything that was fed.
    if (!got) {
      result.check = update::fail(update::ErrorKind::unreadable, got.error());
    } else if (write_failed) {
      result.check = update::fail(update::ErrorKind::unreadable, failed("writing the download"));
    } else {
      result.check = check.finish();
    }
  }
  // The file handle was closed when the block ended, before the file is kept or deleted. A failed
  // check deletes the file, so no unchecked installer stays in the folder.
  if (result.check) {
    result.path = path;
  } else {
    DeleteFileW(path.c_str());
  }
  return result;
}

}  // namespace platform::windows
