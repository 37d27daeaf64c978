// When the program looks for an update and what it makes of what it finds.
//
// The updater decides; the backend fetches, downloads, shows and installs.
// Its turn of events:
//
//   waiting --start_check--> checking --manifest_fetched--> downloading
//      ^                        |  (ignored, failed)             |
//      +------------------------+------ download_finished: discard
//                                        download_finished: offer --> offered
//   offered --later--> dismissed (until the next start)
//   offered --restart--> installing
//
// A failure anywhere goes back to waiting for the next scheduled check,
// which was fixed when the check started: nothing is retried sooner, so a
// server that always fails costs one request per interval.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/semver.hpp"
#include "update/errors.hpp"
#include "update/manifest.hpp"

namespace update {

/// Where manifests come from and whom they must be signed by.
struct Settings {
  std::string manifest_url;  ///< on `origin`
  std::string origin;        ///< the service's serialised origin; the installer must be on it
  PublicKey key;

  /// Checks the three together: the origin an https (or loopback http)
  /// origin, the manifest's address on it, the key 64 hex digits.
  static Result<Settings> make(std::string_view manifest_url, std::string_view origin, std::string_view key_hex);
};

/// The build's settings, or nullopt in a build without a manifest address
/// (which then never checks).
std::optional<Settings> build_settings();

struct Schedule {
  std::chrono::milliseconds first_check = std::chrono::minutes(5);  ///< after the program starts
  std::chrono::milliseconds interval = std::chrono::hours(12);      ///< twice a day while it runs
};

enum class Phase { disabled, waiting, checking, downloading, offered, dismissed, installing };

class Updater {
 public:
  using Time = std::chrono::milliseconds;  ///< since the program started, on a monotonic clock

  /// `settings` nullopt: the updater stays disabled and never asks for anything.
  Updater(std::optional<Settings> settings, shell::SemVer running, Schedule schedule = {});

  Phase phase() const { return phase_; }
  const Settings* settings() const { return settings_ ? &*settings_ : nullptr; }

  /// When the next check is due, while waiting for one; nullopt otherwise.
  std::optional<Time> next_check() const;

  /// True when a check is due at `now`: the backend then fetches
  /// settings()->manifest_url (at most kMaxManifestBytes, with a timeout)
  /// and reports with manifest_fetched or check_failed.
  bool start_check(Time now);
  /// The fetch failed, timed out or was cut off.
  void check_failed();

  /// The fetched bytes. A value: download manifest.installer_url to a
  /// folder only the user can read, checking it with InstallerCheck, then
  /// call download_finished. An error: nothing to do until the next check.
  Result<Manifest> manifest_fetched(std::string_view envelope);

  /// The download's check. A value: show the offer (offered()->version).
  /// An error: delete the download and show nothing.
  Result<Manifest> download_finished(const Result<void>& check);

  /// The manifest on offer while offered, dismissed or installing.
  const Manifest* offered() const { return offered_ ? &*offered_ : nullptr; }

  /// "Later": hide the offer and look no further until the next start.
  void later();
  /// "Restart to update": true once, from offered; the backend closes the
  /// window as a close does and then runs the installer.
  bool restart();
  /// The close the restart asked for was refused by the page: offer again.
  void restart_refused();

 private:
  std::optional<Settings> settings_;
  shell::SemVer running_;
  Schedule schedule_;
  Phase phase_;
  Time due_{};
  std::optional<Manifest> pending_;  ///< while downloading
  std::optional<Manifest> offered_;
};

}  // namespace update
