// libsodium's functions that the updater calls, forwarded to libsodium.dll
// (NuGet's build), which the program loads itself from its own folder.
//
// Why not import the DLL: it needs the Visual C++ run-time, which a Windows
// system need not have, and a missing import would keep the program from
// starting at all. Loaded here, a missing DLL or run-time only means that
// nothing verifies: every function below then fails, so no signature and no
// digest is ever taken as good.
#include <windows.h>

#include <sodium.h>

#include <string>

namespace {

struct Sodium {
  decltype(&::sodium_init) init = nullptr;
  decltype(&::sodium_memcmp) memcmp = nullptr;
  decltype(&::crypto_hash_sha256_init) sha256_init = nullptr;
  decltype(&::crypto_hash_sha256_update) sha256_update = nullptr;
  decltype(&::crypto_hash_sha256_final) sha256_final = nullptr;
  decltype(&::crypto_sign_verify_detached) verify = nullptr;

  bool complete() const { return init && memcmp && sha256_init && sha256_update && sha256_final && verify; }
};

template <class Fn>
void bind(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loaded once and kept for the life of the process (never freed: the
// functions may be called until it ends).
const Sodium& sodium() {
  static const Sodium loaded = [] {
    Sodium s;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return s;
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return s;
    path.resize(slash + 1);
    path += L"libsodium.dll";
    // A full path, and its own dependencies looked for beside it first:
    // never the current folder or PATH, where anyone could put a DLL of
    // that name.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return s;
    bind(module, "sodium_init", s.init);
    bind(module, "sodium_memcmp", s.memcmp);
    bind(module, "crypto_hash_sha256_init", s.sha256_init);
    bind(module, "crypto_hash_sha256_update", s.sha256_update);
    bind(module, "crypto_hash_sha256_final", s.sha256_final);
    bind(module, "crypto_sign_verify_detached", s.verify);
    if (!s.complete()) return Sodium{};
    return s;
  }();
  return loaded;
}

}  // namespace

extern "C" {

int sodium_init(void) { return sodium().init ? sodium().init() : -1; }

int sodium_memcmp(const void* const a, const void* const b, size_t length) {
  // Unequal when it cannot compare: nothing is taken as matching.
  return sodium().memcmp ? sodium().memcmp(a, b, length) : -1;
}

int crypto_hash_sha256_init(crypto_hash_sha256_state* state) {
  return sodium().sha256_init ? sodium().sha256_init(state) : -1;
}

int crypto_hash_sha256_update(crypto_hash_sha256_state* state, const unsigned char* in, unsigned long long length) {
  return sodium().sha256_update ? sodium().sha256_update(state, in, length) : -1;
}

int crypto_hash_sha256_final(crypto_hash_sha256_state* state, unsigned char* out) {
  return sodium().sha256_final ? sodium().sha256_final(state, out) : -1;
}

int crypto_sign_verify_detached(const unsigned char* signature, const unsigned char* message,
                                unsigned long long length, const unsigned char* key) {
  return sodium().verify ? sodium().verify(signature, message, length, key) : -1;
}

}  // extern "C"
