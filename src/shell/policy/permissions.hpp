// What a page may ask the user for (microphone, camera, clipboard read,
// location, notifications), who may ask, the prompt's words, and the
// answers kept per origin and kind.
//
// One rule for every backend: a request from the top document of an
// admitted origin gets the stored answer, or a prompt when there is none;
// a request from a frame of another origin, or from a page whose origin is
// not admitted, is refused without a prompt. The backend reports origins as
// the engine gives them and shows the prompt; the answers live in a file
// of the profile that the backend reads and writes through PermissionFile.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "shell/policy/action_budget.hpp"
#include "url/url.hpp"

namespace shell {

enum class PermissionKind { kMicrophone, kCamera, kClipboardRead, kGeolocation, kNotifications };

inline constexpr PermissionKind kAllPermissionKinds[] = {PermissionKind::kMicrophone, PermissionKind::kCamera,
                                                         PermissionKind::kClipboardRead, PermissionKind::kGeolocation,
                                                         PermissionKind::kNotifications};

/// The kind's name in the answers file: "microphone", "camera",
/// "clipboard-read", "geolocation", "notifications".
std::string_view permission_kind_name(PermissionKind kind);
std::optional<PermissionKind> parse_permission_kind(std::string_view name);

enum class PermissionAnswer { kAllow, kBlock };

/// One request as the engine made it: one or more kinds answered together
/// (a page may ask for microphone and camera at once).
struct PermissionAsk {
  std::vector<PermissionKind> kinds;
  /// Serialized origin of the frame that asked, as the engine reports it.
  std::string requesting_origin;
  /// Serialized origin of the window's top document, as the engine reports it.
  std::string top_origin;
};

enum class PermissionVerdict { kGrant, kRefuse, kPrompt };

/// Whether the origin may use what the program offers pages (the access
/// rule's admitted origins).
using OriginAdmitted = std::function<bool(const url::Origin&)>;

/// The words of a prompt, Japanese then English in each, as the message
/// page has them.
struct PromptText {
  std::string message;  ///< names the origin and what it asks for
  std::string allow;
  std::string block;
};

/// The prompt for `kinds` asked by `origin` (a serialized origin; shown as
/// given, so an internationalised host appears in its ASCII form).
PromptText permission_prompt_text(std::string_view origin, std::span<const PermissionKind> kinds);

/// The answers, per origin and kind. Plain data: no file, no lock.
class PermissionStore {
 public:
  /// Reads the answers file. Never fails: a file that does not begin with
  /// the format's first line gives no answers, and a line that is not
  /// exactly one well-formed answer ending in a newline is left out. When
  /// the same origin and kind are given twice with different answers, the
  /// answer is Block.
  static PermissionStore parse(std::string_view text);
  /// The file's text; parse(serialize()) gives the same answers.
  std::string serialize() const;

  std::optional<PermissionAnswer> answer(const url::Origin& origin, PermissionKind kind) const;
  /// Keeps `answer` for a tuple origin; an opaque origin keeps nothing.
  void set(const url::Origin& origin, PermissionKind kind, PermissionAnswer answer);
  std::size_t size() const { return answers_.size(); }
  /// The serialized origins that hold `answer` for `kind`.
  std::vector<std::string> origins_with(PermissionKind kind, PermissionAnswer answer) const;

  bool operator==(const PermissionStore&) const = default;

 private:
  std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> answers_;
};

/// The rule. Grant when the stored answers allow every kind asked, refuse
/// when one of them is Block, prompt when some are not answered yet; but
/// refuse at once when the asking frame's origin is not the top document's,
/// when either is not a tuple origin, or when the origin is not admitted.
PermissionVerdict decide_permission(const PermissionAsk& ask, const OriginAdmitted& admitted,
                                    const PermissionStore& store);

/// Which frame of a window holds the user's gesture, as far as the backend
/// hears: the engine reports a request under the top document's origin,
/// and a page can pass the gesture of a click on itself to a frame of
/// another origin with postMessage, which the engine lets travel with the
/// message.
class GestureHolder {
 public:
  /// The user clicked or typed in a frame of `frame_origin`.
  void on_input(std::string frame_origin, Millis now);
  /// A frame of `frame_origin` (not the top document) got a message.
  void on_message(std::string frame_origin, Millis now);

  /// The origin to decide a request under, that the engine reported for
  /// the window at `now`: a frame of another origin than the one the user
  /// used that got a message while the action's gesture could travel
  /// (kActionAnswerWithin) holds it, so the request is that frame's and
  /// refused unasked; else, when `input_frame`, the frame the user last
  /// used (a clipboard read needs the user's input in the frame that
  /// reads); else the top document.
  std::string requesting_origin(std::string_view top_origin, bool input_frame, Millis now) const;

  /// The origin of the frame of another origin that a message passed the
  /// user's last action to, while that gesture can still travel; empty
  /// when none holds it.
  std::string_view passed_to(Millis now) const;
  /// The origin of the frame the user last clicked or typed in ("null"
  /// before any).
  std::string_view input_origin() const { return last_input_origin_; }

 private:
  std::string last_input_origin_ = "null";
  Millis last_input_{0};
  bool acted_ = false;
  std::string passed_to_;  // a frame of another origin messaged since the input
};

/// The rule for a kind beyond the five (what the engine alone knows of:
/// MIDI, local fonts, window management, automatic downloads, ...): the
/// program keeps no answer for it, so the engine's own prompt (kPrompt)
/// decides it, but only for the top document of an admitted origin; a
/// frame of another origin, an opaque origin and an origin that is not
/// admitted are refused (kRefuse) as for the five. Never kGrant.
PermissionVerdict decide_engine_permission(std::string_view requesting_origin, std::string_view top_origin,
                                           const OriginAdmitted& admitted);

/// Where the backend keeps the answers file. Both calls run on the main
/// thread.
class PermissionFile {
 public:
  virtual ~PermissionFile() = default;
  /// The file's bytes; "" when there is no file yet.
  virtual base::Expected<std::string, std::string> read() = 0;
  /// Replaces the file with `bytes` as one step (a reader never sees half).
  virtual base::Expected<void, std::string> write(std::string_view bytes) = 0;
};

/// The answers kept for the profile, and the rule over them.
class Permissions {
 public:
  /// Reads the file once. Without a file (a private profile) answers last
  /// for the run. A file that cannot be read gives no answers.
  explicit Permissions(std::unique_ptr<PermissionFile> file);

  PermissionVerdict decide(const PermissionAsk& ask, const OriginAdmitted& admitted) const {
    return decide_permission(ask, admitted, store_);
  }

  /// Keeps the user's answer for every kind of `ask` not answered yet,
  /// under the top document's origin, and writes the file. The answer holds for this run even when writing fails
  /// (the error says why).
  base::Expected<void, std::string> record(const PermissionAsk& ask, PermissionAnswer answer);

  /// The kept answer for a reported origin, for the page's permission
  /// queries; nullopt when there is none or the text is not an origin.
  std::optional<PermissionAnswer> answer(std::string_view reported_origin, PermissionKind kind) const;

  /// Why the file could not be read at start, if it could not.
  const std::optional<std::string>& read_error() const { return read_error_; }
  const PermissionStore& store() const { return store_; }

 private:
  std::unique_ptr<PermissionFile> file_;
  PermissionStore store_;
  std::optional<std::string> read_error_;
};

/// The answers file's name inside the profile's data folder.
inline constexpr std::string_view kPermissionFileName = "permissions";

}  // namespace shell
