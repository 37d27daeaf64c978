/*
 * Reads the signed update envelope in two steps. First it bounds and parses the envelope JSON and
 * requires exactly its two members. Then it verifies the detached Ed25519 signature over the body
 * string's decoded bytes. Only a verified body is handed to read_manifest_body, which bounds it,
 * parses it and requires exactly four members. That reader then checks the version, the installer
 * address against the service's origin, the size and the digest. Each helper returns the first
 * failure as an Error, so the first broken rule decides the kind reported.
 */
#include "update/manifest.hpp"

#include <sodium.h>

#include "base/json.hpp"
#include "update/origin.hpp"
#include "update/sodium_init.hpp"
#include "url/url.hpp"

namespace update {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Upper-case digits return -1, so "A3" is rejected where "a3" is accepted.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The members of `object`, each exactly once, and no others.
bool has_exactly(const base::json::Object& object, std::initializer_list<std::string_view> names) {
  // A duplicated key makes a name's count 2. Example: keys {a, a} against {a, b} have equal sizes
  // but fail on a.
  if (object.size() != names.size()) return false;
  for (std::string_view name : names) {
    std::size_t seen = 0;
    for (const auto& [key, value] : object) seen += key == name ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}

Result<std::uint64_t> read_size(const base::json::Value& v) {
  if (!v.is_number()) return fail(ErrorKind::malformed, "the size is not a number");
  const double d = v.as_number();
  // Compared as doubles before the conversion, which is undefined out of range.
  if (!(d >= 1 && d <= static_cast<double>(kMaxInstallerBytes))) {
    return fail(ErrorKind::too_large, "the size is not between 1 byte and 1 GiB");
  }
  const auto n = static_cast<std::uint64_t>(d);
  // The round trip catches fractions. Example: 1.5 converts to 1, and 1.0 != 1.5 gives malformed.
  if (static_cast<double>(n) != d) return fail(ErrorKind::malformed, "the size is not a whole number");
  return n;
}

Result<std::string> read_installer_url(const base::json::Value& v, const url::Origin& origin) {
  if (!v.is_string()) return fail(ErrorKind::malformed, "the installer's address is not a string");
  const std::string& text = v.as_string();
  if (text.size() > kMaxUrlBytes) return fail(ErrorKind::too_large, "the installer's address is too long");
  auto parsed = url::Url::parse(text);
  // Only the parser's own spelling: no tabs, backslashes, case or dot
  // segments that a second reader might resolve differently.
  if (!parsed || parsed->href() != text) {
    return fail(ErrorKind::malformed, "the installer's address is not a URL written as the parser writes it");
  }
  if (!parsed->username().empty() || !parsed->password().empty() || parsed->has_fragment()) {
    return fail(ErrorKind::malformed, "the installer's address carries credentials or a fragment");
  }
  if (!parsed->origin().same_origin(origin)) {
    return fail(ErrorKind::wrong_origin, "the installer is not on " + origin.serialize());
  }
  // The original text is returned, and it equals the parser's href.
  return text;
}

}  // namespace

bool decode_hex(std::string_view hex, std::uint8_t* out, std::size_t out_size) {
  // For 32 bytes, exactly 64 digits are needed, and any other length fails before anything is
  // written.
  if (hex.size() != out_size * 2) return false;
  for (std::size_t i = 0; i < out_size; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Example: "a3" gives 10 * 16 + 3 = 163.
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

Result<PublicKey> PublicKey::from_hex(std::string_view hex) {
  PublicKey key;
  if (!decode_hex(hex, key.bytes_.data(), key.bytes_.size())) {
    return fail(ErrorKind::bad_key, "the public key is not 64 lower-case hex digits");
  }
  return key;
}

Result<Manifest> read_manifest_body(std::string_view body, std::string_view origin_text) {
  // The origin is checked before the body, so a bad setting reports wrong_origin whatever the body
  // holds.
  const auto origin = trustworthy_origin(origin_text);
  if (!origin) return fail(ErrorKind::wrong_origin, "the service's origin is not an https origin");
  if (body.size() > kMaxManifestBytes) return fail(ErrorKind::too_large, "the manifest is too large");
  auto doc = base::json::parse(body);
  if (!doc || !doc->is_object()) return fail(ErrorKind::malformed, "the manifest is not a JSON object");
  const auto& object = doc->as_object();
  if (!has_exactly(object, {"version", "url", "size", "sha256"})) {
    return fail(ErrorKind::malformed, "the manifest's members are not exactly version, url, size and sha256");
  }
  Manifest m;
  // has_exactly has already shown that each of the four names is present, so the found values are
  // used without a null check.
  const auto* version = doc->find("version");
  if (!version->is_string() || version->as_string().size() > kMaxVersionBytes) {
    return fail(ErrorKind::malformed, "the version is not a short string");
  }
  auto semver = shell::SemVer::parse(version->as_string());
  if (!semver) return fail(ErrorKind::malformed, semver.error());
  m.version = std::move(*semver);

  auto installer = read_installer_url(*doc->find("url"), *origin);
  if (!installer) return base::Unexpected(std::move(installer).error());
  m.installer_url = std::move(*installer);

  auto size = read_size(*doc->find("size"));
  if (!size) return base::Unexpected(std::move(size).error());
  m.size = *size;

  const auto* digest = doc->find("sha256");
  if (!digest->is_string() || !decode_hex(digest->as_string(), m.sha256.data(), m.sha256.size())) {
    return fail(ErrorKind::malformed, "the SHA-256 is not 64 lower-case hex digits");
  }
  return m;
}

Result<Manifest> read_manifest(std::string_view envelope, const PublicKey& key, std::string_view origin) {
  if (!sodium_ready()) return fail(ErrorKind::no_crypto, "libsodium did not start");
  // The bound is checked before parsing. With the format's constants it is 6 * 16384 + 1024 =
  // 99328 bytes.
  if (envelope.size() > kMaxEnvelopeBytes) return fail(ErrorKind::too_large, "the manifest is too large");
  auto doc = base::json::parse(envelope);
  if (!doc || !doc->is_object() || !has_exactly(doc->as_object(), {"manifest", "signature"})) {
    return fail(ErrorKind::malformed, "the envelope is not exactly {\"manifest\":..., \"signature\":...}");
  }
  const auto* body = doc->find("manifest");
  const auto* signature = doc->find("signature");
  // crypto_sign_BYTES is 64 for Ed25519, so the signature must be 128 hex digits.
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  if (!body->is_string() || !signature->is_string() ||
      !decode_hex(signature->as_string(), sig.data(), sig.size())) {
    return fail(ErrorKind::malformed, "the envelope's body is no string or its signature not 128 lower-case hex digits");
  }
  const std::string& bytes = body->as_string();
  // The envelope's bound allows a decoded body far larger than kMaxManifestBytes, so the body is
  // bounded again here.
  if (bytes.size() > kMaxManifestBytes) return fail(ErrorKind::too_large, "the manifest is too large");
  // Verification runs over the exact decoded bytes before the body is parsed at all; a nonzero
  // result means the signature does not match.
  if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                  key.bytes().data()) != 0) {
    return fail(ErrorKind::bad_signature, "the manifest's signature does not verify under the release key");
  }
  return read_manifest_body(bytes, origin);
}

}  // namespace update
