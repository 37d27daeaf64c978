/*
 * Builds the updater's settings from build constants and runs its phase machine. Each event method
 * checks the current phase, then moves it or refuses. The backend does the fetching and
 * downloading between calls. due_ is fixed when a check starts. pending_ holds the manifest during
 * a download, and offered_ holds it once the download has passed its check.
 */
#include "update/updater.hpp"

#include "config/remote_origin.hpp"
#include "config/update_settings.hpp"
#include "update/origin.hpp"
#include "url/url.hpp"

namespace update {

Result<Settings> Settings::make(std::string_view manifest_url, std::string_view origin, std::string_view key_hex) {
  const auto trusted = trustworthy_origin(origin);
  if (!trusted) return fail(ErrorKind::wrong_origin, "the service's origin is not an https origin");
  auto parsed = url::Url::parse(manifest_url);
  // The manifest's address gets the same rules as the installer's: the parser's exact spelling,
  // the trusted origin, no credentials and no fragment.
  if (!parsed || parsed->href() != manifest_url || !parsed->origin().same_origin(*trusted) ||
      !parsed->username().empty() || !parsed->password().empty() || parsed->has_fragment()) {
    return fail(ErrorKind::wrong_origin, "the manifest's address is not a plain address on " + std::string(origin));
  }
  auto key = PublicKey::from_hex(key_hex);
  if (!key) return base::Unexpected(std::move(key).error());
  return Settings{std::string(manifest_url), std::string(origin), *key};
}

std::optional<Settings> build_settings() {
  if (config::kUpdateManifestUrl.empty()) return std::nullopt;
  // CMake has checked the pair already; a failure here would be a build
  // that cannot update, which is what nullopt says.
  auto s = Settings::make(config::kUpdateManifestUrl, config::kRemoteOrigin, config::kUpdatePublicKey);
  if (!s) return std::nullopt;
  return std::move(*s);
}

Updater::Updater(std::optional<Settings> settings, shell::SemVer running, Schedule schedule)
    : settings_(std::move(settings)),
      running_(std::move(running)),
      schedule_(schedule),
      phase_(settings_ ? Phase::waiting : Phase::disabled),
      due_(schedule.first_check) {}

std::optional<Updater::Time> Updater::next_check() const {
  if (phase_ != Phase::waiting) return std::nullopt;
  return due_;
}

bool Updater::start_check(Time now) {
  // Example: with the default first check due at 300000 ms, a call at 299999 returns false and
  // leaves the phase unchanged.
  if (phase_ != Phase::waiting || now < due_) return false;
  phase_ = Phase::checking;
  // Counted from now rather than from the missed due time, so that a machine
  // waking from a long sleep checks once, not once per missed interval.
  due_ = now + schedule_.interval;
  return true;
}

void Updater::check_failed() {
  // Calls in any other phase are ignored, so a late failure report cannot disturb a download or an
  // offer.
  if (phase_ == Phase::checking) phase_ = Phase::waiting;
}

Result<Manifest> Updater::manifest_fetched(std::string_view envelope) {
  if (phase_ != Phase::checking) return fail(ErrorKind::out_of_turn, "no check was under way");
  // The phase returns to waiting before the reading, so every error below leaves the updater
  // waiting for the due_ set when the check started.
  phase_ = Phase::waiting;
  auto manifest = read_manifest(envelope, settings_->key, settings_->origin);
  if (!manifest) return manifest;
  // Only a strictly greater precedence is taken; an equal version gives not_newer.
  if (shell::precedence(manifest->version, running_) != std::strong_ordering::greater) {
    return fail(ErrorKind::not_newer, manifest->version.to_string() + " is not newer than the running " +
                                          running_.to_string());
  }
  phase_ = Phase::downloading;
  pending_ = *manifest;
  return manifest;
}

Result<Manifest> Updater::download_finished(const Result<void>& check) {
  if (phase_ != Phase::downloading) return fail(ErrorKind::out_of_turn, "no download was under way");
  // The pending manifest is taken and cleared on both outcomes of the check.
  Manifest manifest = std::move(*pending_);
  pending_.reset();
  if (!check) {
    phase_ = Phase::waiting;
    return base::Unexpected(check.error());
  }
  phase_ = Phase::offered;
  offered_ = manifest;
  return manifest;
}

void Updater::later() {
  // No method shown leads out of dismissed, and next_check returns nullopt there, so no further
  // check is started.
  if (phase_ == Phase::offered) phase_ = Phase::dismissed;
}

bool Updater::restart() {
  if (phase_ != Phase::offered) return false;
  // Leaving offered makes a second call return false.
  phase_ = Phase::installing;
  return true;
}

void Updater::restart_refused() {
  // offered_ is still held, so the same manifest is offered again.
  if (phase_ == Phase::installing) phase_ = Phase::offered;
}

}  // namespace update
