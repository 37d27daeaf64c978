// The manifest reader and the installer's check.
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "signing_key.hpp"
#include "update/installer_check.hpp"

namespace update {
namespace {

using update_test::SigningKey;

// The service origin passed to every body check; the tests show an installer address must match it
// in scheme, host and port, so a sub-domain or port 8443 is refused as wrong_origin.
constexpr std::string_view kOrigin = "https://app.example.com";
// Sixty-four lower-case hex characters, the only digest length and case the reader accepts, as the
// short, long and upper-case cases show.
const std::string kDigest(64, 'a');

// Builds a body's JSON text by splicing the pieces in unescaped, so callers pass only text that
// needs no escaping; size goes in without quotes, which lets cases pass a float, an exponent or a
// quoted string.
std::string body(std::string_view version = "0.2.0", std::string_view url = "https://app.example.com/dl/setup.exe",
                 std::string_view size = "1234", std::string_view sha = kDigest) {
  // Members come in the order version, url, size, sha256; the defaults give a body that passes
  // against kOrigin, which the "a member too many" case relies on when it cuts off the closing
  // brace.
  return R"({"version":")" + std::string(version) + R"(","url":")" + std::string(url) + R"(","size":)" +
         std::string(size) + R"(,"sha256":")" + std::string(sha) + "\"}";
}

TEST(ManifestBody, ReadsAWellFormedBody) {
  const std::string digest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  auto m = read_manifest_body(body("1.2.3-rc.1", "https://app.example.com/dl/a%20b.exe?x=1", "1073741824", digest),
                              kOrigin);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "1.2.3-rc.1");
  EXPECT_EQ(m->installer_url, "https://app.example.com/dl/a%20b.exe?x=1");
  EXPECT_EQ(m->size, kMaxInstallerBytes);
  // Each pair of hex digits fills one byte in order: "00" gives byte 0, "11" gives byte 1, and the
  // final "ff" gives byte 31.
  EXPECT_EQ(m->sha256[0], 0x00);
  EXPECT_EQ(m->sha256[1], 0x11);
  EXPECT_EQ(m->sha256[31], 0xff);
  // Any member order; whitespace as JSON allows.
  EXPECT_TRUE(read_manifest_body(
      R"( { "sha256" : ")" + kDigest + R"(", "size":1, "url":"https://app.example.com/x", "version":"0.2.0" } )",
      kOrigin));
}

// Each row pairs a body with the one error kind it must produce, so a case failing for the wrong
// reason is caught as well as one that passes.
TEST(ManifestBody, RejectsEveryDeviation) {
  const struct {
    const char* what;
    std::string text;
    ErrorKind kind;
  } cases[] = {
      {"not JSON", "{", ErrorKind::malformed},
      {"not an object", "[]", ErrorKind::malformed},
      {"a member missing", R"({"version":"0.2.0","url":"https://app.example.com/x","size":1})", ErrorKind::malformed},
      {"a member too many", body().substr(0, body().size() - 1) + R"(,"extra":1})", ErrorKind::malformed},
      {"a member twice",
       R"({"version":"0.2.0","version":"9.0.0","url":"https://app.example.com/x","size":1,"sha256":")" + kDigest +
           "\"}",
       ErrorKind::malformed},
      {"version not semver", body("0.2"), ErrorKind::malformed},
      {"version with a v", body("v0.2.0"), ErrorKind::malformed},
      {"version too long", body("1.0.0-" + std::string(60, 'a')), ErrorKind::malformed},
      {"version a number", R"({"version":2,"url":"https://app.example.com/x","size":1,"sha256":")" + kDigest + "\"}",
       ErrorKind::malformed},
      {"installer on another host", body("0.2.0", "https://evil.example.com/setup.exe"), ErrorKind::wrong_origin},
      {"installer on a sub-domain", body("0.2.0", "https://dl.app.example.com/setup.exe"), ErrorKind::wrong_origin},
      {"installer over http", body("0.2.0", "http://app.example.com/setup.exe"), ErrorKind::wrong_origin},
      {"installer on another port", body("0.2.0", "https://app.example.com:8443/setup.exe"), ErrorKind::wrong_origin},
      {"installer with credentials", body("0.2.0", "https://u:p@app.example.com/setup.exe"), ErrorKind::malformed},
      {"installer with a fragment", body("0.2.0", "https://app.example.com/setup.exe#x"), ErrorKind::malformed},
      {"installer address not as parsed", body("0.2.0", "https://APP.example.com/setup.exe"), ErrorKind::malformed},
      {"installer address with dots", body("0.2.0", "https://app.example.com/a/../setup.exe"), ErrorKind::malformed},
      {"installer address relative", body("0.2.0", "/setup.exe"), ErrorKind::malformed},
      {"installer address too long", body("0.2.0", "https://app.example.com/" + std::string(kMaxUrlBytes, 'a')),
       ErrorKind::too_large},
      {"size zero", body("0.2.0", "https://app.example.com/x", "0"), ErrorKind::too_large},
      {"size negative", body("0.2.0", "https://app.example.com/x", "-1"), ErrorKind::too_large},
      {"size over 1 GiB", body("0.2.0", "https://app.example.com/x", "1073741825"), ErrorKind::too_large},
      {"size huge", body("0.2.0", "https://app.example.com/x", "1e300"), ErrorKind::too_large},
      {"size fractional", body("0.2.0", "https://app.example.com/x", "12.5"), ErrorKind::malformed},
      {"size a string", body("0.2.0", "https://app.example.com/x", "\"12\""), ErrorKind::malformed},
      {"digest short", body("0.2.0", "https://app.example.com/x", "1", std::string(63, 'a')), ErrorKind::malformed},
      {"digest long", body("0.2.0", "https://app.example.com/x", "1", std::string(66, 'a')), ErrorKind::malformed},
      {"digest upper case", body("0.2.0", "https://app.example.com/x", "1", std::string(64, 'A')),
       ErrorKind::malformed},
      {"digest not hex", body("0.2.0", "https://app.example.com/x", "1", std::string(63, 'a') + "g"),
       ErrorKind::malformed},
      {"too large", body() + std::string(kMaxManifestBytes, ' '), ErrorKind::too_large},
  };
  // ASSERT stops on a body that wrongly passes, so error() is never read from a successful result.
  for (const auto& c : cases) {
    auto m = read_manifest_body(c.text, kOrigin);
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error().kind, c.kind) << c.what << ": " << m.error().message;
  }
}

TEST(ManifestBody, TheServiceOriginMustBeTrustworthy) {
  // https as serialised, or http on a loopback address (the tests' servers).
  EXPECT_TRUE(read_manifest_body(body("0.2.0", "http://127.0.0.1:8080/x"), "http://127.0.0.1:8080"));
  EXPECT_TRUE(read_manifest_body(body("0.2.0", "http://[::1]:8080/x"), "http://[::1]:8080"));
  for (const char* origin : {"http://app.example.com", "https://app.example.com/", "ftp://127.0.0.1", "null",
                             "https://APP.example.com", "http://127.0.0.2"}) {
    auto m = read_manifest_body(body("0.2.0", std::string(origin) + "/x"), origin);
    ASSERT_FALSE(m) << origin;
    EXPECT_EQ(m.error().kind, ErrorKind::wrong_origin) << origin;
  }
}

TEST(ManifestEnvelope, VerifiesTheSignatureOverTheBodysBytes) {
  const SigningKey release;
  const SigningKey other;
  // Decodes the release key's 64 hex characters; the test stops if that fails, since every case
  // below dereferences it.
  const auto key = PublicKey::from_hex(release.public_hex());
  ASSERT_TRUE(key);
  const std::string b = body();
  auto m = read_manifest(release.envelope(b), *key, kOrigin);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "0.2.0");

  // A real signature of b, changed in its first hex digit below.
  std::string flipped = release.signature_hex(b);
  // A '0' becomes '1' and anything else becomes '0', so the digit always changes and stays
  // lower-case hex: the signature is still well formed and must fail as bad_signature, not
  // malformed.
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  // The same body with one more space: the same value, but not the signed bytes.
  const std::string respaced = body().insert(1, " ");
  const struct {
    const char* what;
    std::string text;
    ErrorKind kind;
  } cases[] = {
      {"signed by another key", other.envelope(b), ErrorKind::bad_signature},
      {"signature altered", R"({"manifest":)" + base::json::quote(b) + R"(,"signature":")" + flipped + "\"}",
       ErrorKind::bad_signature},
      {"body altered after signing",
       R"({"manifest":)" + base::json::quote(respaced) + R"(,"signature":")" + release.signature_hex(b) + "\"}",
       ErrorKind::bad_signature},
      {"signature short", R"({"manifest":)" + base::json::quote(b) + R"(,"signature":"00"})", ErrorKind::malformed},
      {"signature upper case",
       R"({"manifest":)" + base::json::quote(b) + R"(,"signature":")" + std::string(128, 'A') + "\"}",
       ErrorKind::malformed},
      {"body not a string", R"({"manifest":)" + b + R"(,"signature":")" + release.signature_hex(b) + "\"}",
       ErrorKind::malformed},
      {"no signature", R"({"manifest":)" + base::json::quote(b) + "}", ErrorKind::malformed},
      {"an extra member", release.envelope(b).insert(1, R"("x":1,)"), ErrorKind::malformed},
      {"the bare body", b, ErrorKind::malformed},
      {"empty", "", ErrorKind::malformed},
      {"body too large", release.envelope(b + std::string(kMaxManifestBytes, ' ')), ErrorKind::too_large},
      {"too large", release.envelope(b) + std::string(kMaxEnvelopeBytes, ' '), ErrorKind::too_large},
      // Signed, so only the body's own checks stop it.
      {"signed, installer elsewhere", release.envelope(body("0.2.0", "https://evil.example.com/x")),
       ErrorKind::wrong_origin},
  };
  // A wrong signature, a wrongly shaped envelope and a size overrun each map to their own error
  // kind, checked per case.
  for (const auto& c : cases) {
    auto r = read_manifest(c.text, *key, kOrigin);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().message;
  }
}

TEST(ManifestEnvelope, PublicKeyIsExactHex) {
  // Exactly 64 lower-case hex digits pass; each failing case is one step away: empty, one short,
  // one long, upper case, or a space inside.
  EXPECT_TRUE(PublicKey::from_hex(std::string(64, 'f')));
  for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'F'),
                                 std::string(62, 'a') + " a"}) {
    auto k = PublicKey::from_hex(bad);
    ASSERT_FALSE(k) << bad;
    EXPECT_EQ(k.error().kind, ErrorKind::bad_key);
  }
}

// Gives each test its own temporary directory, named by gtest's random seed and the test's name,
// so tests do not share files.
class InstallerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("hm-update-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left behind under the same name before creating the directory fresh.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Always writes setup.exe in the same directory, so each call replaces the file from the
  // previous case; the temporary stream closes at the end of the statement, so the bytes are on
  // disk before the path is returned.
  std::filesystem::path write(std::string_view bytes) {
    const auto path = dir_ / "setup.exe";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Builds a manifest whose size and digest match bytes through the real reader; EXPECT rather
  // than ASSERT is used because gtest's ASSERT cannot appear in a function that returns a value.
  static Manifest manifest_for(std::string_view bytes) {
    auto m = read_manifest_body(body("0.2.0", "https://app.example.com/x", std::to_string(bytes.size()),
                                     update_test::sha256_hex(bytes)),
                                kOrigin);
    EXPECT_TRUE(m);
    return *m;
  }

  std::filesystem::path dir_;
};

TEST_F(InstallerFile, ChecksSizeAndDigest) {
  // Larger than one read, so the digest runs over several pieces.
  std::string installer(200 * 1024 + 7, '\0');
  // i*31 % 251 gives a non-repeating pattern of values 0 to 250 (i=1 gives 31, i=9 gives
  // 279%251=28).
  for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 31 % 251);
  const Manifest m = manifest_for(installer);
  EXPECT_TRUE(check_installer_file(write(installer), m));

  std::string altered = installer;
  // Flipping one bit keeps the size, so only the digest comparison can catch it and it must report
  // wrong_digest.
  altered[100'000] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
    ErrorKind kind;
  } cases[] = {
      {"one byte altered", altered, ErrorKind::wrong_digest},
      {"cut short", installer.substr(0, installer.size() - 1), ErrorKind::wrong_size},
      {"one byte more", installer + "x", ErrorKind::wrong_size},
      {"empty", "", ErrorKind::wrong_size},
  };
  // A length off by one in either direction, or zero, reports wrong_size rather than wrong_digest.
  for (const auto& c : cases) {
    auto r = check_installer_file(write(c.bytes), m);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
  }
  // A file that cannot be opened reports unreadable, not a size error.
  auto missing = check_installer_file(dir_ / "absent.exe", m);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::unreadable);
}

TEST(InstallerCheck, StopsTheDownloadOnceItRunsPastTheSize) {
  const std::string installer = "0123456789";
  // Only size is set; the digest stays at its default, which is never reached because the size
  // check fails first.
  Manifest m;
  m.size = installer.size();
  InstallerCheck check(m);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(installer.data());
  // 6 of 10 bytes so far: still within the size, so feeding continues.
  EXPECT_TRUE(check.feed({bytes, 6}));
  EXPECT_FALSE(check.feed({bytes, 6}));  // 12 > 10: stop here, not at the end
  // After an overrun, every later piece is refused too, even one that would fit.
  EXPECT_FALSE(check.feed({bytes, 1}));
  // finish reports the overrun as wrong_size.
  auto r = check.finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::wrong_size);
  EXPECT_FALSE(check.finish());  // once only
}

}  // namespace
}  // namespace update
