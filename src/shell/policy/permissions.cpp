/*
 * Keeps permission answers per origin and kind, converts them to and from a line-based file, and
 * applies the asking rule. parse and serialize translate between that text and PermissionStore's
 * map. decide_permission and decide_engine_permission both go through asker_may_ask before any
 * stored answer is consulted. Permissions reads its store once from a PermissionFile and rewrites
 * the whole file on every record. GestureHolder follows the user's last input and any message sent
 * on after it, to pick the origin a request is judged under.
 */
#include "shell/policy/permissions.hpp"

#include "shell/access.hpp"

namespace shell {
namespace {

// The first line names the format, so a file of something else (or of a
// later format) is never read as answers.
constexpr std::string_view kHeader = "harumona-permissions 1";
// A real file holds a few lines per site; more than this is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Each kind's file name and prompt phrases. words() and parse_permission_kind search this table in
// order, so a kind without a row here falls back to the first row.
struct KindWords {
  PermissionKind kind;
  std::string_view name;
  std::string_view japanese;
  std::string_view english;
};

constexpr KindWords kKinds[] = {
    {PermissionKind::kMicrophone, "microphone", "マイクの使用", "use your microphone"},
    {PermissionKind::kCamera, "camera", "カメラの使用", "use your camera"},
    {PermissionKind::kClipboardRead, "clipboard-read", "クリップボードの読み取り", "read your clipboard"},
    {PermissionKind::kGeolocation, "geolocation", "位置情報の取得", "know your location"},
    {PermissionKind::kNotifications, "notifications", "通知の表示", "show notifications"},
};

const KindWords& words(PermissionKind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds[0];  // unreachable: every kind is in the table
}

std::string_view answer_name(PermissionAnswer a) { return a == PermissionAnswer::kAllow ? "allow" : "block"; }

// The origin only when `text` is its canonical serialization, so one origin
// has one spelling in the file.
std::optional<url::Origin> canonical_origin(std::string_view text) {
  auto origin = parse_reported_origin(text);
  // Text that parses but serializes differently is rejected, so two spellings of one origin can
  // never become two keys.
  if (!origin || origin->serialize() != text) return std::nullopt;
  return origin;
}

// "a b c" exactly: three non-empty fields split by single spaces.
bool split3(std::string_view line, std::string_view (&out)[3]) {
  for (int i = 0; i < 2; ++i) {
    const auto sp = line.find(' ');
    // sp == 0 rejects an empty field, and with it a doubled space: "a  b c" fails on its second
    // field.
    if (sp == line.npos || sp == 0) return false;
    out[i] = line.substr(0, sp);
    line.remove_prefix(sp + 1);
  }
  // The third field must be non-empty and free of spaces, so a trailing space or a fourth field
  // makes the line invalid.
  if (line.empty() || line.find(' ') != line.npos) return false;
  out[2] = line;
  return true;
}

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) { return words(kind).name; }

std::optional<PermissionKind> parse_permission_kind(std::string_view name) {
  for (const auto& k : kKinds) {
    if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

PromptText permission_prompt_text(std::string_view origin, std::span<const PermissionKind> kinds) {
  std::string ja;
  std::string en;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const KindWords& w = words(kinds[i]);
    if (i > 0) {
      ja += "、";
      en += ", ";
    }
    ja += w.japanese;
    en += w.english;
  }
  PromptText t;
  // The kinds appear in the order given: camera then microphone gives "<origin> wants to use your
  // camera, use your microphone".
  t.message = std::string(origin) + " が次の許可を求めています: " + ja + "\n" + std::string(origin) + " wants to " + en;
  t.allow = "許可 / Allow";
  t.block = "ブロック / Block";
  return t;
}

PermissionStore PermissionStore::parse(std::string_view text) {
  PermissionStore store;
  // Oversized text gives an empty store, not a partial one.
  if (text.size() > kMaxFileBytes) return store;
  const auto first_end = text.find('\n');
  // A header with no newline after it also gives no answers, even when its text matches.
  if (first_end == text.npos || text.substr(0, first_end) != kHeader) return store;
  text.remove_prefix(first_end + 1);
  // Answers that disagree for one key end as Block, whatever their order.
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == text.npos) break;  // a last line cut short counts for nothing
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::string_view f[3];
    if (!split3(line, f)) continue;
    const auto origin = canonical_origin(f[0]);
    const auto kind = parse_permission_kind(f[1]);
    if (!origin || !kind) continue;
    PermissionAnswer answer;
    if (f[2] == "allow") {
      answer = PermissionAnswer::kAllow;
    } else if (f[2] == "block") {
      answer = PermissionAnswer::kBlock;
    } else {
      continue;
    }
    // The key is f[0] as written, which canonical_origin has already checked equals the
    // serialization that answer() and set() look up.
    auto [it, fresh] = store.answers_.emplace(std::pair{std::string(f[0]), *kind}, answer);
    if (!fresh && it->second != answer) it->second = PermissionAnswer::kBlock;
  }
  return store;
}

std::string PermissionStore::serialize() const {
  std::string out(kHeader);
  out += '\n';
  // The map is ordered by origin, then kind, so equal stores serialize to identical text.
  for (const auto& [key, answer] : answers_) {
    out += key.first;
    out += ' ';
    out += permission_kind_name(key.second);
    out += ' ';
    out += answer_name(answer);
    out += '\n';
  }
  return out;
}

std::optional<PermissionAnswer> PermissionStore::answer(const url::Origin& origin, PermissionKind kind) const {
  // An opaque origin has no key, in line with set(), which keeps nothing for one.
  if (origin.is_opaque()) return std::nullopt;
  const auto it = answers_.find({origin.serialize(), kind});
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void PermissionStore::set(const url::Origin& origin, PermissionKind kind, PermissionAnswer answer) {
  if (origin.is_opaque()) return;
  // Overwrites any earlier answer; record() only calls this for kinds that have no answer yet.
  answers_[{origin.serialize(), kind}] = answer;
}

std::vector<std::string> PermissionStore::origins_with(PermissionKind kind, PermissionAnswer answer) const {
  std::vector<std::string> out;
  for (const auto& [key, kept] : answers_) {
    if (key.second == kind && kept == answer) out.push_back(key.first);
  }
  return out;
}

namespace {

// The top document's origin when the asker may ask at all: the top
// document itself, a tuple origin, admitted.
std::optional<url::Origin> asker_may_ask(std::string_view requesting_origin, std::string_view top_origin,
                                         const OriginAdmitted& admitted) {
  const auto asking = parse_reported_origin(requesting_origin);
  const auto top = parse_reported_origin(top_origin);
  // The frame must share the top document's origin, so a frame of another origin is refused here
  // even when that origin is admitted.
  if (!asking || !top || !asking->same_origin(*top)) return std::nullopt;
  // An empty std::function admits nothing instead of being called.
  if (!admitted || !admitted(*top)) return std::nullopt;
  return top;
}

}  // namespace

PermissionVerdict decide_engine_permission(std::string_view requesting_origin, std::string_view top_origin,
                                           const OriginAdmitted& admitted) {
  return asker_may_ask(requesting_origin, top_origin, admitted) ? PermissionVerdict::kPrompt
                                                                : PermissionVerdict::kRefuse;
}

PermissionVerdict decide_permission(const PermissionAsk& ask, const OriginAdmitted& admitted,
                                    const PermissionStore& store) {
  // Without this check an ask with no kinds would pass the loop below with all_allowed still true
  // and be granted.
  if (ask.kinds.empty()) return PermissionVerdict::kRefuse;
  const auto top = asker_may_ask(ask.requesting_origin, ask.top_origin, admitted);
  if (!top) return PermissionVerdict::kRefuse;
  bool all_allowed = true;
  for (PermissionKind kind : ask.kinds) {
    const auto kept = store.answer(*top, kind);
    // One Block refuses the whole ask at once, even while other kinds are still unanswered.
    if (kept == PermissionAnswer::kBlock) return PermissionVerdict::kRefuse;
    if (!kept) all_allowed = false;
  }
  // Example: microphone allowed and camera unanswered gives kPrompt; both allowed gives kGrant.
  return all_allowed ? PermissionVerdict::kGrant : PermissionVerdict::kPrompt;
}

Permissions::Permissions(std::unique_ptr<PermissionFile> file) : file_(std::move(file)) {
  // Without a file the store starts empty, and record() keeps answers in memory only.
  if (!file_) return;
  auto text = file_->read();
  if (!text) {
    // The error stays available through read_error(). The store stays empty, and a later record()
    // still writes the file.
    read_error_ = text.error();
    return;
  }
  store_ = PermissionStore::parse(*text);
}

base::Expected<void, std::string> Permissions::record(const PermissionAsk& ask, PermissionAnswer answer) {
  // Answers are kept under the top document's origin, the same key that decide_permission reads.
  const auto origin = parse_reported_origin(ask.top_origin);
  if (!origin) return base::Unexpected("not an origin: " + ask.top_origin);
  // Only the kinds still open: an Allow kept earlier stays when the user
  // blocks the rest of a request that asked for it again.
  for (PermissionKind kind : ask.kinds) {
    if (!store_.answer(*origin, kind)) store_.set(*origin, kind, answer);
  }
  if (!file_) return {};
  // The whole store is written each time, so a later successful write also saves answers recorded
  // during an earlier failed one.
  return file_->write(store_.serialize());
}

std::optional<PermissionAnswer> Permissions::answer(std::string_view reported_origin, PermissionKind kind) const {
  const auto origin = parse_reported_origin(reported_origin);
  if (!origin) return std::nullopt;
  return store_.answer(*origin, kind);
}

void GestureHolder::on_input(std::string frame_origin, Millis now) {
  last_input_origin_ = std::move(frame_origin);
  last_input_ = now;
  acted_ = true;
  // A new input starts a new gesture, so a frame that held the previous gesture loses it.
  passed_to_.clear();
}

void GestureHolder::on_message(std::string frame_origin, Millis now) {
  // Before any input, after kActionAnswerWithin, or for the origin that was clicked, the message
  // leaves passed_to_ unchanged.
  if (!acted_ || now - last_input_ > kActionAnswerWithin || frame_origin == last_input_origin_) return;
  passed_to_ = std::move(frame_origin);
}

std::string_view GestureHolder::passed_to(Millis now) const {
  // Expiry is checked when read, not cleared when it happens, so passed_to_ keeps the origin after
  // the window has passed.
  if (passed_to_.empty() || now - last_input_ > kActionAnswerWithin) return {};
  return passed_to_;
}

std::string GestureHolder::requesting_origin(std::string_view top_origin, bool input_frame, Millis now) const {
  // A frame that received the gesture takes precedence over input_frame, so the request is judged
  // under that frame's origin.
  if (const std::string_view holder = passed_to(now); !holder.empty()) return std::string(holder);
  if (input_frame) return last_input_origin_;
  return std::string(top_origin);
}

}  // namespace shell
