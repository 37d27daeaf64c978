// When the updater looks and what it makes of manifests and downloads.
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include "config/update_settings.hpp"
#include "signing_key.hpp"

namespace update {
namespace {

using namespace std::chrono_literals;
using update_test::SigningKey;
using Time = Updater::Time;

constexpr std::string_view kOrigin = "https://app.example.com";

// Every body names a 3-byte installer whose digest is that of "abc"; only the version varies.
std::string body(std::string_view version) {
  return R"({"version":")" + std::string(version) + R"(","url":"https://app.example.com/setup.exe","size":3,)" +
         R"("sha256":")" + update_test::sha256_hex("abc") + "\"}";
}

// key is declared before updater so it is built first: the updater's initializer reads
// key.public_hex().
struct Fixture {
  SigningKey key;
  Updater updater;

  // Settings::make and SemVer::parse results are dereferenced directly, so the address, origin,
  // key and running version here must all be valid.
  explicit Fixture(std::string_view running = "1.2.0")
      : updater(*Settings::make("https://app.example.com/update.json", kOrigin, key.public_hex()),
                *shell::SemVer::parse(running)) {}

  // Runs a check at `now` that finds `envelope`.
  Result<Manifest> check(Time now, const std::string& envelope) {
    // A check must be started before a manifest is handed over; without it manifest_fetched
    // refuses with out_of_turn, as ResultsOutOfTurnAreRefused shows.
    EXPECT_TRUE(updater.start_check(now));
    return updater.manifest_fetched(envelope);
  }
};

TEST(Updater, WithoutSettingsItNeverChecks) {
  Updater u(std::nullopt, *shell::SemVer::parse("1.0.0"));
  EXPECT_EQ(u.phase(), Phase::disabled);
  EXPECT_FALSE(u.next_check());
  // Even a time far past the first turn starts nothing without settings.
  EXPECT_FALSE(u.start_check(Time(std::chrono::hours(1000))));
  EXPECT_FALSE(u.manifest_fetched("{}"));
  // This build's own settings: there exactly when CMake was given an address
  // (CMake has checked the pair).
  EXPECT_EQ(build_settings().has_value(), !config::kUpdateManifestUrl.empty());
}

TEST(Updater, ChecksSomeMinutesAfterStartThenTwiceADay) {
  Fixture f;
  // The first turn comes 5 minutes after Time zero; later turns are 12 hours apart.
  EXPECT_EQ(f.updater.next_check(), Time(5min));
  EXPECT_FALSE(f.updater.start_check(Time(4min)));
  ASSERT_TRUE(f.updater.start_check(Time(5min)));
  // While a check runs there is no next turn, and start_check refuses even 13 hours later.
  EXPECT_FALSE(f.updater.next_check());      // one check at a time
  EXPECT_FALSE(f.updater.start_check(Time(13h)));
  f.updater.check_failed();                  // a server that hangs or fails: wait for the next turn
  // The next turn counts from when the failed check started, not from when it failed: 5min + 12h.
  EXPECT_EQ(f.updater.next_check(), Time(5min + 12h));
  EXPECT_FALSE(f.updater.start_check(Time(6min)));  // never looped
  // After a long sleep: one check now, the next a full interval later.
  ASSERT_TRUE(f.updater.start_check(Time(100h)));
  f.updater.check_failed();
  EXPECT_EQ(f.updater.next_check(), Time(112h));
}

TEST(Updater, OnlyASignedHigherVersionIsDownloaded) {
  const struct {
    const char* what;
    std::string version;
    bool sign_with_other_key;
    bool garbage;
    ErrorKind kind;
  } refused[] = {
      {"the same version", "1.2.0", false, false, ErrorKind::not_newer},
      {"the same version, other build", "1.2.0+b2", false, false, ErrorKind::not_newer},
      {"a lower version", "1.1.9", false, false, ErrorKind::not_newer},
      {"a pre-release of the running version", "1.2.0-rc.9", false, false, ErrorKind::not_newer},
      {"a higher version signed by another key", "9.0.0", true, false, ErrorKind::bad_signature},
      {"garbage", "", false, true, ErrorKind::malformed},
  };
  // A fresh fixture per case; every refusal returns to waiting with the next turn 12 hours after
  // the check started.
  for (const auto& c : refused) {
    Fixture f;
    const SigningKey other;
    const std::string envelope =
        c.garbage ? std::string("<html>") : (c.sign_with_other_key ? other : f.key).envelope(body(c.version));
    auto r = f.check(Time(5min), envelope);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_EQ(f.updater.phase(), Phase::waiting) << c.what;
    EXPECT_EQ(f.updater.next_check(), Time(5min + 12h)) << c.what;
  }
  // 1.3.0-beta counts as newer because its minor version is higher than the running 1.2.0, even
  // though it is a pre-release.
  for (const char* newer : {"1.2.1", "1.3.0-beta", "2.0.0"}) {
    Fixture f;
    auto r = f.check(Time(5min), f.key.envelope(body(newer)));
    ASSERT_TRUE(r) << newer;
    EXPECT_EQ(r->version.to_string(), newer);
    EXPECT_EQ(f.updater.phase(), Phase::downloading);
  }
}

TEST(Updater, AFailedDownloadIsDroppedAndTriedAgainAtTheNextCheck) {
  Fixture f;
  ASSERT_TRUE(f.check(Time(5min), f.key.envelope(body("1.3.0"))));
  EXPECT_FALSE(f.updater.next_check());  // no check while downloading
  // A failed download outcome is handed in; the updater returns the same error kind, drops the
  // offer and goes back to waiting.
  auto r = f.updater.download_finished(fail(ErrorKind::wrong_digest, "x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::wrong_digest);
  EXPECT_EQ(f.updater.phase(), Phase::waiting);
  EXPECT_EQ(f.updater.offered(), nullptr);
  EXPECT_EQ(f.updater.next_check(), Time(5min + 12h));
  // A failed download is not retried at once; a new attempt waits for the next turn.
  EXPECT_FALSE(f.updater.start_check(Time(6min)));
  ASSERT_TRUE(f.check(Time(5min + 12h), f.key.envelope(body("1.3.0"))));
  // An empty result is a successful download and moves the updater to offered.
  EXPECT_TRUE(f.updater.download_finished({}));
  EXPECT_EQ(f.updater.phase(), Phase::offered);
}

TEST(Updater, LaterKeepsTheOfferAwayUntilTheNextStart) {
  Fixture f;
  ASSERT_TRUE(f.check(Time(5min), f.key.envelope(body("1.3.0"))));
  auto offer = f.updater.download_finished({});
  ASSERT_TRUE(offer);
  ASSERT_NE(f.updater.offered(), nullptr);
  EXPECT_EQ(f.updater.offered()->version.to_string(), "1.3.0");
  EXPECT_FALSE(f.updater.next_check());  // the installer is ready: nothing more to look for
  // "Later" dismisses the offer; after that no check and no restart happens, even at 1000h.
  f.updater.later();
  EXPECT_EQ(f.updater.phase(), Phase::dismissed);
  EXPECT_FALSE(f.updater.next_check());
  EXPECT_FALSE(f.updater.start_check(Time(1000h)));
  EXPECT_FALSE(f.updater.restart());
}

TEST(Updater, RestartHappensOnceAndARefusedCloseOffersAgain) {
  Fixture f;
  ASSERT_TRUE(f.check(Time(5min), f.key.envelope(body("1.3.0"))));
  ASSERT_TRUE(f.updater.download_finished({}));
  // Only the first restart is granted; the second is refused while installing.
  EXPECT_TRUE(f.updater.restart());
  EXPECT_FALSE(f.updater.restart());
  EXPECT_EQ(f.updater.phase(), Phase::installing);
  f.updater.restart_refused();  // the page kept the window open
  EXPECT_EQ(f.updater.phase(), Phase::offered);
  // Once the refusal puts the offer back, a restart is granted again.
  EXPECT_TRUE(f.updater.restart());
}

TEST(Updater, ResultsOutOfTurnAreRefused) {
  Fixture f;
  auto early = f.updater.manifest_fetched(f.key.envelope(body("2.0.0")));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, ErrorKind::out_of_turn);
  auto stray = f.updater.download_finished({});
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().kind, ErrorKind::out_of_turn);
  EXPECT_EQ(f.updater.phase(), Phase::waiting);
  EXPECT_EQ(f.updater.offered(), nullptr);
}

TEST(Settings, TheManifestLivesOnTheServiceOrigin) {
  const std::string key(64, '0');
  EXPECT_TRUE(Settings::make("https://app.example.com/update/manifest.json", kOrigin, key));
  // Plain http is accepted for a loopback address on the matching port.
  EXPECT_TRUE(Settings::make("http://127.0.0.1:4321/m.json", "http://127.0.0.1:4321", key));
  const struct {
    const char* what;
    std::string url, origin, key;
    ErrorKind kind;
  } cases[] = {
      {"another host", "https://cdn.example.com/m.json", std::string(kOrigin), key, ErrorKind::wrong_origin},
      {"plain http", "http://app.example.com/m.json", "http://app.example.com", key, ErrorKind::wrong_origin},
      {"not as parsed", "https://app.example.com/a/../m.json", std::string(kOrigin), key, ErrorKind::wrong_origin},
      {"credentials", "https://u@app.example.com/m.json", std::string(kOrigin), key, ErrorKind::wrong_origin},
      {"bad key", "https://app.example.com/m.json", std::string(kOrigin), "00", ErrorKind::bad_key},
  };
  // Unlike the body reader, settings report dot segments and credentials in the manifest address
  // as wrong_origin, and a short key as bad_key.
  for (const auto& c : cases) {
    auto s = Settings::make(c.url, c.origin, c.key);
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error().kind, c.kind) << c.what;
  }
}

}  // namespace
}  // namespace update
