// UTS 46 on Windows, chosen at run time:
//
// 1. The system's ICU (icu.dll, Windows 10 1903 and later), looked up by
//    name and used exactly as on Linux. Only its Unicode version differs,
//    which the overlay covers for the changes we know of.
// 2. Otherwise the system's IDN conversion (IdnToAscii). It follows IDNA2008
//    with the UTS 46 mapping, not UTS 46 as the URL Standard configures it.
//    What differs from the browsers: it always checks hyphens and DNS
//    lengths (so "-x.ß", "x..ß" and labels over 63 characters fail), rejects
//    symbols IDNA2008 disallows (such as "♥"), applies its own bidi rule,
//    and knows only the OS's Unicode version. Wine's version (what the
//    Windows tests run on) is closer to IDNA2003: transitional, so "ß"
//    becomes "ss" and joiners are dropped. ASCII domains never get here
//    (they are only lower-cased), so ordinary host names behave the same.
//
// icu.dll is loaded from System32 only, never from the DLL search path, so
// a file beside the executable or in the working folder cannot stand in.
#include <windows.h>

#include <cstdint>
#include <string>

#include "url/idna.hpp"
#include "url/uts46_overlay.hpp"

namespace url::detail {
namespace {

// The few ICU C declarations we use (icu.dll exports them without the
// version suffix; mingw has no ICU headers).
struct UIDNA;
using UErrorCode = int;
constexpr UErrorCode kZeroError = 0;
constexpr UErrorCode kBufferOverflow = 15;
struct UIDNAInfo {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};
constexpr std::uint32_t kUseStd3Rules = 0x2, kCheckBidi = 0x4, kCheckContextJ = 0x8,
                        kNontransitionalToAscii = 0x10, kNontransitionalToUnicode = 0x20;
constexpr std::uint32_t kErrorsOffUnlessStrict = 0x1 /*empty label*/ | 0x2 /*label too long*/ |
                                                 0x4 /*domain too long*/ | 0x8 /*leading -*/ |
                                                 0x10 /*trailing -*/ | 0x20 /*-- at 3 and 4*/;

using OpenUts46 = UIDNA* (*)(std::uint32_t, UErrorCode*);
using NameToAsciiUtf8 = std::int32_t (*)(const UIDNA*, const char*, std::int32_t, char*,
                                         std::int32_t, UIDNAInfo*, UErrorCode*);
using IdnToAsciiFn = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

template <class Fn>
Fn lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Casting through the generic FARPROC is how GetProcAddress results are used.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct Backend {
  NameToAsciiUtf8 to_ascii = nullptr;
  UIDNA* lenient = nullptr;
  UIDNA* strict = nullptr;
  IdnToAsciiFn idn_to_ascii = nullptr;

  Backend() {
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto open = lookup<OpenUts46>(icu, "uidna_openUTS46");
    to_ascii = lookup<NameToAsciiUtf8>(icu, "uidna_nameToASCII_UTF8");
    if (open != nullptr && to_ascii != nullptr) {
      const std::uint32_t base =
          kCheckBidi | kCheckContextJ | kNontransitionalToAscii | kNontransitionalToUnicode;
      UErrorCode s1 = kZeroError, s2 = kZeroError;
      lenient = open(base, &s1);
      strict = open(base | kUseStd3Rules, &s2);
      if (s1 > kZeroError || s2 > kZeroError) lenient = strict = nullptr;
    }
    // Kept for the life of the process, like the instances opened from it.
    idn_to_ascii = lookup<IdnToAsciiFn>(GetModuleHandleW(L"kernel32.dll"), "IdnToAscii");
  }
};

const Backend& backend() {
  static const Backend b;
  return b;
}

base::Expected<std::string, ParseError> with_icu(const Backend& b, const std::string& domain,
                                                 bool be_strict) {
  const UIDNA* idna = be_strict ? b.strict : b.lenient;
  std::string out(domain.size() * 4 + 16, '\0');
  UIDNAInfo info{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
  UErrorCode status = kZeroError;
  std::int32_t len = b.to_ascii(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
  if (status == kBufferOverflow && len > 0) {
    out.assign(static_cast<std::size_t>(len), '\0');
    info = UIDNAInfo{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
    status = kZeroError;
    len = b.to_ascii(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                     static_cast<std::int32_t>(out.size()), &info, &status);
  }
  if (status > kZeroError || len < 0) return base::Unexpected(ParseError{"IDNA conversion failed"});
  std::uint32_t errors = info.errors;
  if (!be_strict) errors &= ~kErrorsOffUnlessStrict;
  if (errors != 0) return base::Unexpected(ParseError{"invalid international domain name"});
  out.resize(static_cast<std::size_t>(len));
  return out;
}

base::Expected<std::string, ParseError> with_idn_to_ascii(const Backend& b,
                                                          const std::string& domain,
                                                          bool be_strict) {
  const int in_len = MultiByteToWideChar(CP_UTF8, 0, domain.data(),
                                         static_cast<int>(domain.size()), nullptr, 0);
  if (in_len <= 0) return base::Unexpected(ParseError{"IDNA conversion failed"});
  std::wstring wide(static_cast<std::size_t>(in_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, domain.data(), static_cast<int>(domain.size()), wide.data(),
                      in_len);
  // IDN_USE_STD3_ASCII_RULES is not used: Wine's conversion then rejects
  // every domain (it counts the dots against the rules). Checking that the
  // ASCII result holds only letters, digits, hyphens and dots is the same
  // rule, since a mapped character shows up in the result as its ASCII form.
  const DWORD flags = 0;
  const int out_len = b.idn_to_ascii(flags, wide.data(), in_len, nullptr, 0);
  if (out_len <= 0) return base::Unexpected(ParseError{"invalid international domain name"});
  std::wstring ascii(static_cast<std::size_t>(out_len), L'\0');
  if (b.idn_to_ascii(flags, wide.data(), in_len, ascii.data(), out_len) <= 0) {
    return base::Unexpected(ParseError{"invalid international domain name"});
  }
  std::string out;
  out.reserve(ascii.size());
  for (wchar_t c : ascii) {
    const bool ldh = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                     (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
    if (c >= 0x80 || (be_strict && !ldh)) {
      return base::Unexpected(ParseError{"invalid international domain name"});
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

base::Expected<std::string, ParseError> uts46_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.size() > 0x7FFFFFFF / 4) return base::Unexpected(ParseError{"domain too long"});
  const std::string mapped = apply_newer_uts46_mappings(domain);
  const Backend& b = backend();
  if (b.lenient != nullptr && b.strict != nullptr) return with_icu(b, mapped, be_strict);
  if (b.idn_to_ascii != nullptr) return with_idn_to_ascii(b, mapped, be_strict);
  return base::Unexpected(ParseError{"IDNA is unavailable"});
}

}  // namespace url::detail
