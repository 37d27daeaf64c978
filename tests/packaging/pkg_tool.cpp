// Windows-side helper of the installer tests (wine_installer_test.py). Every
// answer is one line of JSON on standard output, in UTF-8.
//
//   pkg_tool folders               the shell folders the installer writes to
//   pkg_tool reg ROOT SUBKEY       the key's values and subkeys, recursively
//                                  (ROOT: HKCU or HKLM); null when absent
//   pkg_tool link PATH             a shortcut's target and arguments
//   pkg_tool assoc SCHEME          what the system resolves for the scheme's
//                                  "open" verb (AssocQueryStringW)
//   pkg_tool run-command ROOT SUBKEY URL
//                                  starts the command registered as the key's
//                                  default value the way the shell does: %1
//                                  replaced by URL, the string handed to
//                                  CreateProcessW as the command line
//   pkg_tool shell-open URL        opens URL with ShellExecuteExW
//   pkg_tool run-wait COMMANDLINE  starts a command line, waits for it and
//                                  answers its exit status
//   pkg_tool click TEXT BUTTON [NEVER]
//                                  waits up to 60 s for a shown top-level
//                                  window with a control whose text holds
//                                  TEXT, answers its title and texts, then
//                                  clicks its button BUTTON ("-": none, only
//                                  wait); fails if a window holding NEVER
//                                  appears first
//   pkg_tool has TEXT              at once: whether a control holding TEXT
//                                  shows (itself and its windows visible)
//   pkg_tool close TITLE           posts WM_CLOSE, as the title bar's button
//                                  does, to each shown top-level window
//                                  whose title holds TITLE; answers how many
//
// run-command and shell-open answer with what the started process itself
// holds: its image path and its command line (read from its process
// parameters) split the system's way. The process then stays until standard
// input ends or a line arrives, and is ended then.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

std::string json(const std::wstring& w) {
  std::string out = "\"";
  for (unsigned char c : utf8(w)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int answer(const std::string& line, int status = 0) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return status;
}

int error(const std::string& what, DWORD code) {
  return answer("{\"error\": \"" + what + "\", \"code\": " + std::to_string(code) + "}", 1);
}

HKEY root_key(const std::string& name) {
  if (name == "HKCU") return HKEY_CURRENT_USER;
  if (name == "HKLM") return HKEY_LOCAL_MACHINE;
  return nullptr;
}

std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) return "null";
  std::string out = json(path);
  CoTaskMemFree(path);
  return out;
}

int folders() {
  return answer("{\"LocalAppData\": " + known_folder(FOLDERID_LocalAppData) +
                ", \"Programs\": " + known_folder(FOLDERID_Programs) +
                ", \"CommonPrograms\": " + known_folder(FOLDERID_CommonPrograms) +
                ", \"ProgramFiles\": " + known_folder(FOLDERID_ProgramFiles) +
                ", \"Temp\": " + [] {
                  wchar_t buf[MAX_PATH + 1];
                  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
                  return json(std::wstring(buf, n));
                }() + "}");
}

// {"values": {name: [type, data]}, "keys": {name: {...}}}; REG_SZ data as
// text, REG_DWORD as a number, anything else as its byte count.
std::string dump_key(HKEY key) {
  std::string values, keys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_len = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &name_len, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size + 2);
    name_len = 16384;
    RegEnumValueW(key, i, name, &name_len, nullptr, &type, data.data(), &size);
    std::string value;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      value = "[\"" + std::string(type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ") + "\", " + json(text) + "]";
    } else if (type == REG_DWORD && size == 4) {
      DWORD d;
      std::memcpy(&d, data.data(), 4);
      value = "[\"REG_DWORD\", " + std::to_string(d) + "]";
    } else {
      value = "[\"type " + std::to_string(type) + "\", " + std::to_string(size) + "]";
    }
    values += (values.empty() ? "" : ", ") + json(std::wstring(name, name_len)) + ": " + value;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_len = 256;
    if (RegEnumKeyExW(key, i, name, &name_len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    keys += (keys.empty() ? "" : ", ") + json(name) + ": " + dump_key(sub);
    RegCloseKey(sub);
  }
  return "{\"values\": {" + values + "}, \"keys\": {" + keys + "}}";
}

int reg(const std::string& root, const char* subkey) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(root_key(root), wide(subkey).c_str(), 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return answer("null");
  if (status != ERROR_SUCCESS) return error("RegOpenKeyExW", static_cast<DWORD>(status));
  const std::string out = dump_key(key);
  RegCloseKey(key);
  return answer(out);
}

int link(const char* path) {
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return error("CoCreateInstance", 0);
  IPersistFile* file = nullptr;
  shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (file == nullptr || FAILED(file->Load(wide(path).c_str(), STGM_READ))) return error("IPersistFile::Load", 0);
  // The target from the item list, which is what the shell starts: Wine
  // answers GetPath from the link's ANSI copy of the path, which loses the
  // product name's characters.
  wchar_t target[MAX_PATH] = {}, arguments[1024] = {};
  PIDLIST_ABSOLUTE items = nullptr;
  if (SUCCEEDED(shell_link->GetIDList(&items)) && items != nullptr) {
    SHGetPathFromIDListW(items, target);
    CoTaskMemFree(items);
  }
  shell_link->GetArguments(arguments, 1024);
  file->Release();
  shell_link->Release();
  return answer("{\"target\": " + json(target) + ", \"arguments\": " + json(arguments) + "}");
}

int assoc(const char* scheme) {
  auto query = [&](ASSOCSTR what) {
    wchar_t out[2048];
    DWORD size = 2048;
    const HRESULT hr = AssocQueryStringW(ASSOCF_NONE, what, wide(scheme).c_str(), L"open", out, &size);
    return FAILED(hr) ? std::string("null") : json(out);
  };
  return answer("{\"command\": " + query(ASSOCSTR_COMMAND) + ", \"executable\": " + query(ASSOCSTR_EXECUTABLE) +
                "}");
}

// The started process's own command line, from its process parameters.
// They are written while the process starts, so an early read may find none.
bool read_command_line(HANDLE process, std::wstring& out) {
  PROCESS_BASIC_INFORMATION info{};
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, nullptr) != 0) return false;
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, info.PebBaseAddress, &peb, sizeof peb, &got) || peb.ProcessParameters == nullptr)
    return false;
  if (!ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, &got) ||
      params.CommandLine.Length == 0)
    return false;
  out.assign(params.CommandLine.Length / sizeof(wchar_t), L'\0');
  // The length can be there before the text: a read of only NULs is as
  // early as none.
  return ReadProcessMemory(process, params.CommandLine.Buffer, out.data(), params.CommandLine.Length, &got) != 0 &&
         out.find_first_not_of(L'\0') != std::wstring::npos;
}

int observe(HANDLE process) {
  std::wstring command_line;
  for (int i = 0; i < 200 && !read_command_line(process, command_line); ++i) Sleep(50);
  wchar_t image[MAX_PATH * 2] = {};
  DWORD image_len = MAX_PATH * 2;
  QueryFullProcessImageNameW(process, 0, image, &image_len);
  std::string argv = "[";
  int count = 0;
  if (!command_line.empty()) {
    LPWSTR* parts = CommandLineToArgvW(command_line.c_str(), &count);
    for (int i = 0; parts != nullptr && i < count; ++i) argv += (i ? ", " : "") + json(parts[i]);
    LocalFree(parts);
  }
  argv += "]";
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  answer("{\"pid\": " + std::to_string(GetProcessId(process)) + ", \"image\": " + json(image) +
         ", \"command_line\": " + json(command_line) + ", \"argv\": " + argv +
         ", \"running\": " + (status == STILL_ACTIVE ? "true" : "false") + "}");
  std::string line;
  std::getline(std::cin, line);
  TerminateProcess(process, 0);
  CloseHandle(process);
  return 0;
}

int run_command(const std::string& root, const char* subkey, const char* url) {
  wchar_t command[4096];
  DWORD size = sizeof command;
  const LSTATUS status = RegGetValueW(root_key(root), wide(subkey).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command,
                                      &size);
  if (status != ERROR_SUCCESS) return error("RegGetValueW", static_cast<DWORD>(status));
  // The shell's substitution: %1 (and its long-name form %L) is the file or
  // URL, %% a percent sign. Anything else would be a faulty registration.
  std::wstring line;
  for (const wchar_t* p = command; *p; ++p) {
    if (*p != L'%') {
      line += *p;
    } else if (p[1] == L'1' || p[1] == L'L' || p[1] == L'l') {
      line += wide(url);
      ++p;
    } else if (p[1] == L'%') {
      line += L'%';
      ++p;
    } else {
      return error("unexpected placeholder in the registered command", 0);
    }
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return error("CreateProcessW", GetLastError());
  CloseHandle(process.hThread);
  return observe(process.hProcess);
}

int shell_open(const char* url) {
  const std::wstring target = wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return error("ShellExecuteExW", GetLastError());
  if (info.hProcess == nullptr) return error("ShellExecuteExW started no process", 0);
  return observe(info.hProcess);
}

int run_wait(const char* command_line) {
  std::wstring line = wide(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return error("CreateProcessW", GetLastError());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return answer("{\"status\": " + std::to_string(status) + "}");
}

struct Found {
  std::wstring needle;
  HWND window = nullptr;
};

std::wstring text_of(HWND w) {
  wchar_t text[4096] = {};
  GetWindowTextW(w, text, 4096);
  return text;
}

BOOL CALLBACK has_text(HWND child, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  if (IsWindowVisible(child) && text_of(child).find(found->needle) != std::wstring::npos) {
    found->window = child;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK top_level_with_text(HWND w, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  if (!IsWindowVisible(w)) return TRUE;
  Found inner{found->needle};
  EnumChildWindows(w, &has_text, reinterpret_cast<LPARAM>(&inner));
  if (inner.window == nullptr) return TRUE;
  found->window = w;
  return FALSE;
}

HWND window_with_text(const std::wstring& text) {
  Found found{text};
  EnumWindows(&top_level_with_text, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

BOOL CALLBACK collect_texts(HWND child, LPARAM out) {
  auto* texts = reinterpret_cast<std::string*>(out);
  const std::wstring text = text_of(child);
  if (IsWindowVisible(child) && !text.empty()) *texts += (texts->empty() ? "" : ", ") + json(text);
  return TRUE;
}

int click(const char* text, const char* button, const char* never) {
  for (int i = 0; i < 600; ++i, Sleep(100)) {
    if (never != nullptr && window_with_text(wide(never)) != nullptr)
      return answer("{\"error\": \"a window holding " + std::string(never) + " appeared\"}", 1);
    HWND w = window_with_text(wide(text));
    if (w == nullptr) continue;
    if (std::string(button) == "-") {
      std::string texts;
      EnumChildWindows(w, &collect_texts, reinterpret_cast<LPARAM>(&texts));
      return answer("{\"title\": " + json(text_of(w)) + ", \"texts\": [" + texts + "]}");
    }
    Found target{wide(button)};
    EnumChildWindows(w, &has_text, reinterpret_cast<LPARAM>(&target));
    if (target.window == nullptr || !IsWindowEnabled(target.window)) continue;
    std::string texts;
    EnumChildWindows(w, &collect_texts, reinterpret_cast<LPARAM>(&texts));
    answer("{\"title\": " + json(text_of(w)) + ", \"texts\": [" + texts + "]}");
    // Posted, as a user's click is: the window's owner may block in a
    // message box of its own while handling it.
    PostMessageW(target.window, BM_CLICK, 0, 0);
    return 0;
  }
  return answer("{\"error\": \"no window holding " + std::string(text) + "\"}", 1);
}

struct Shown {
  std::wstring needle;
  bool found = false;
};

BOOL CALLBACK shown_with_text(HWND w, LPARAM param) {
  auto* shown = reinterpret_cast<Shown*>(param);
  if (IsWindowVisible(w) && text_of(w).find(shown->needle) != std::wstring::npos) {
    shown->found = true;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK top_level_shows_text(HWND w, LPARAM param) {
  if (IsWindowVisible(w)) EnumChildWindows(w, &shown_with_text, param);
  return reinterpret_cast<Shown*>(param)->found ? FALSE : TRUE;
}

int has(const char* text) {
  Shown shown{wide(text)};
  EnumWindows(&top_level_shows_text, reinterpret_cast<LPARAM>(&shown));
  return answer(std::string("{\"shown\": ") + (shown.found ? "true" : "false") + "}");
}

BOOL CALLBACK close_titled(HWND w, LPARAM param) {
  auto* shown = reinterpret_cast<std::pair<std::wstring, int>*>(param);
  if (IsWindowVisible(w) && GetWindow(w, GW_OWNER) == nullptr && text_of(w).find(shown->first) != std::wstring::npos) {
    PostMessageW(w, WM_CLOSE, 0, 0);
    ++shown->second;
  }
  return TRUE;
}

int close_windows(const char* title) {
  std::pair<std::wstring, int> target{wide(title), 0};
  EnumWindows(&close_titled, reinterpret_cast<LPARAM>(&target));
  return answer("{\"closed\": " + std::to_string(target.second) + "}");
}

}  // namespace

int main() {
  // Arguments from the UTF-16 command line: the ANSI argv would lose the
  // product name's characters.
  int argc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(utf8(wargv[i]));
  LocalFree(wargv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string command = args.size() > 1 ? args[1] : "";
  if (command == "folders") return folders();
  if (command == "reg" && args.size() == 4) return reg(args[2], args[3].c_str());
  if (command == "link" && args.size() == 3) return link(args[2].c_str());
  if (command == "assoc" && args.size() == 3) return assoc(args[2].c_str());
  if (command == "run-command" && args.size() == 5) return run_command(args[2], args[3].c_str(), args[4].c_str());
  if (command == "shell-open" && args.size() == 3) return shell_open(args[2].c_str());
  if (command == "run-wait" && args.size() == 3) return run_wait(args[2].c_str());
  if (command == "has" && args.size() == 3) return has(args[2].c_str());
  if (command == "close" && args.size() == 3) return close_windows(args[2].c_str());
  if (command == "click" && (args.size() == 4 || args.size() == 5))
    return click(args[2].c_str(), args[3].c_str(), args.size() == 5 ? args[4].c_str() : nullptr);
  std::fprintf(stderr, "usage: see pkg_tool.cpp\n");
  return 2;
}
