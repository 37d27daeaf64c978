// The basic URL parser: the URL Standard's state machine (section 4.4, "URL
// parsing"), without the state-override entry points: the program never
// edits a parsed URL. Each case below is one state of that section, named
// as the standard names it, and the comments number the state's steps.
// Validation errors that do not end the parse are not reported, so the
// steps that only note one are left out.
#include <cstdint>

#include "base/ascii.hpp"
#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"

namespace url {
namespace {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

// Sentinel above every Unicode code point. `at` returns it for any position outside the input, so
// each state can test for the end as if it were a character.
constexpr char32_t kEof = 0xFFFFFFFF;

// One value per state of the standard's state machine. `state` starts at kSchemeStart and is
// changed only inside the switch below.
enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
  kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost, kPort,
  kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment,
};

base::Unexpected<ParseError> fail(const char* what) { return base::Unexpected(ParseError{what}); }

// Works on raw code points, so "C|" counts as a drive letter as well as "C:".
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// Works on path segments that are already stored, where a drive letter has been rewritten to use
// ':'. The cast keeps a byte above 0x7F from being read as a negative value.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// Examples: "C:" and "C:/x" give true; "C:x" and "C" give false.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `s` is lower-cased, so `lower` must already be all lower-case.
bool equals_ignore_case(std::u32string_view s, std::u32string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (base::ascii_lower(s[i]) != lower[i]) return false;
  }
  return true;
}
// Matches "." and "%2e" in either case, such as "%2E".
bool is_single_dot(std::u32string_view s) { return s == U"." || equals_ignore_case(s, U"%2e"); }
// Matches every mix of "." and "%2e" in two positions, in either case, such as "%2E%2e".
bool is_double_dot(std::u32string_view s) {
  return s == U".." || equals_ignore_case(s, U".%2e") || equals_ignore_case(s, U"%2e.") ||
         equals_ignore_case(s, U"%2e%2e");
}

// Steps 1 to 3 of the basic URL parser: leading and trailing C0 controls
// and spaces go, then every ASCII tab and newline.
std::u32string preprocess(std::string_view input) {
  std::u32string cps = detail::decode_utf8(input);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && cps[begin] <= 0x20) ++begin;
  while (end > begin && cps[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = cps[i];
    if (c != 0x09 && c != 0x0A && c != 0x0D) out.push_back(c);
  }
  return out;
}

}  // namespace

// 4.1, "shorten a URL's path".
void Url::shorten_path() {
  // 3. A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
  if (scheme_ == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) return;
  // 4.
  if (!path_.empty()) path_.pop_back();
}

// Runs the state machine over the preprocessed code points, one per iteration. A state sets `--p`
// so that the next state rereads the same code point, or `++p` to skip one it has already checked.
// `base` is read only for relative references and may be null.
base::Expected<Url, ParseError> Url::parse(std::string_view raw_input, const Url* base) {
  const std::u32string input = preprocess(raw_input);
  // The count is signed because p can be set to -1 to restart the parse.
  const auto n = static_cast<std::ptrdiff_t>(input.size());

  Url url;                               // 1.1
  State state = State::kSchemeStart;     // 4.
  std::u32string buffer;
  // These flags belong to the authority and host states and keep their values across iterations.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // Returns kEof for -1 and for every position at or past n, so lookahead such as at(p + 1) needs
  // no bounds check.
  auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < n ? input[static_cast<std::size_t>(i)] : kEof; };
  auto rest = [&](std::ptrdiff_t from) {
    return from >= n ? std::u32string_view{}
                     : std::u32string_view(input).substr(static_cast<std::size_t>(from));
  };

  // 9. Keep running the state machine until the pointer passes the end.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = at(p);
    // Recomputed on every iteration because scheme_ can change inside the loop. A state that sets
    // the scheme must call url.is_special() itself within that same iteration.
    const bool special = url.is_special();
    switch (state) {
      case State::kSchemeStart:  // scheme start state
        if (is_ascii_alpha(c)) {  // 1.
          buffer.push_back(base::ascii_lower(c));
          state = State::kScheme;
        } else {  // 2.
          state = State::kNoScheme;
          // Stepping back lets the no-scheme state see this same first code point.
          --p;
        }
        break;

      case State::kScheme:  // scheme state
        if (detail::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {  // 1.
          buffer.push_back(base::ascii_lower(c));
        } else if (c == ':') {  // 2.
          // scheme_ is stored before the is_special() checks below, which read it.
          url.scheme_ = detail::encode_utf8(buffer);  // 2.2
          buffer.clear();                             // 2.4
          if (url.scheme_ == "file") {                // 2.5
            state = State::kFile;
          } else if (url.is_special() && base != nullptr && base->scheme_ == url.scheme_) {  // 2.6
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.is_special()) {  // 2.7
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {  // 2.8
            state = State::kPathOrAuthority;
            ++p;
          } else {  // 2.9
            // The opaque path state appends through *opaque_path_, so it must hold a value, even
            // an empty one, before that state runs.
            url.opaque_path_ = std::string();
            state = State::kOpaquePath;
          }
        } else {  // 3.
          // Not a scheme after all: start over as a relative reference.
          buffer.clear();
          url.scheme_.clear();
          state = State::kNoScheme;
          // After the loop's ++p, parsing restarts at the first code point. For example, "a/b"
          // reaches '/' here and is parsed again as a relative reference.
          p = -1;
        }
        break;

      case State::kNoScheme:  // no scheme state
        // Without a base this is an error. A base with an opaque path accepts only a fragment-only
        // reference such as "#x".
        if (base == nullptr || (base->has_opaque_path() && c != '#')) {  // 1.
          return fail("relative URL without a base");
        } else if (base->has_opaque_path() && c == '#') {  // 2.
          url.scheme_ = base->scheme_;
          url.opaque_path_ = base->opaque_path_;
          url.query_ = base->query_;
          // The fragment state appends through *fragment_, so it gets an empty value before the
          // state is entered.
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (base->scheme_ != "file") {  // 3.
          state = State::kRelative;
          --p;
        } else {  // 4.
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:  // special relative or authority state
        // Needs two slashes. "http:/h" with a same-scheme base falls to the relative state
        // instead.
        if (c == '/' && at(p + 1) == '/') {  // 1.
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {  // 2.
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:  // path or authority state
        if (c == '/') {  // 1.
          state = State::kAuthority;
        } else {  // 2.
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:  // relative state
        url.scheme_ = base->scheme_;  // 2.
        // Uses url.is_special() rather than `special`, because the scheme was set just above in
        // this same iteration.
        if (c == '/' || (url.is_special() && c == '\\')) {  // 3. and 4.
          state = State::kRelativeSlash;
        } else {  // 5.
          url.username_ = base->username_;  // 5.1
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {  // 5.2
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {  // 5.3
            url.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {  // 5.4
            url.query_.reset();
            url.shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:  // relative slash state
        if (special && (c == '/' || c == '\\')) {  // 1.
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {  // 2.
          state = State::kAuthority;
        } else {  // 3.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:  // special authority slashes state
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {  // 1.
          ++p;
        } else {  // 2.
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:  // special authority ignore slashes state
        // Any number of '/' and '\' is skipped, so "http:\\\\//h" still reaches the host "h".
        if (c != '/' && c != '\\') {  // 1.; 2. only notes a validation error
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:  // authority state
        if (c == '@') {  // 1.
          // 1.2 Only the last "@" ends the userinfo; earlier ones are data.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;         // 1.3
          for (char32_t cp : buffer) {  // 1.4
            // Only the first ':' separates the username from the password. Later colons are passed
            // to percent_encode as password data, and colons in an earlier '@'-separated part go
            // to the password too once the token has been seen.
            if (cp == ':' && !password_token_seen) {  // 1.4.1
              password_token_seen = true;
              continue;
            }
            detail::percent_encode(password_token_seen ? url.password_ : url.username_, cp,
                                   EncodeSet::kUserinfo);  // 1.4.2 to 1.4.4
          }
          buffer.clear();  // 1.5
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {  // 2.
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");  // 2.1
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;                             // 2.2
          buffer.clear();
          state = State::kHost;
        } else {  // 3.
          buffer.push_back(c);
        }
        break;

      case State::kHost:  // host state (step 1 is for state overrides)
        // inside_brackets keeps the colons of "[::1]:80" from ending the host; only the ':' after
        // ']' starts the port.
        if (c == ':' && !inside_brackets) {  // 2.
          if (buffer.empty()) return fail("missing host");  // 2.1
          // Non-special schemes get the opaque-host parse.
          auto host = detail::parse_host(buffer, !special);  // 2.3
          if (!host) return base::Unexpected(host.error());  // 2.4
          url.host_ = std::move(*host);                      // 2.5
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {  // 3.
          --p;
          if (special && buffer.empty()) return fail("missing host");  // 3.1
          auto host = detail::parse_host(buffer, !special);            // 3.3
          if (!host) return base::Unexpected(host.error());            // 3.4
          url.host_ = std::move(*host);                                // 3.5
          buffer.clear();
          state = State::kPathStart;
        } else {  // 4.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::kPort:  // port state
        if (is_ascii_digit(c)) {  // 1.
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {  // 2.
          if (!buffer.empty()) {  // 2.1
            // 2.1.1 and 2.1.2, stopping at the first digit past the range.
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              // The check runs after every digit, so port never exceeds 65535 before a multiply.
              // The largest value formed is 65535 * 10 + 9, which fits in 32 bits however many
              // digits follow.
              port = port * 10 + (d - U'0');
              if (port > 65535) return fail("port out of range");
            }
            const auto def = default_port(url.scheme_);  // 2.1.3
            if (def && *def == port) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();  // 2.1.4
          }
          state = State::kPathStart;  // 2.3
          --p;
        } else {  // 3.
          return fail("invalid port");
        }
        break;

      case State::kFile:  // file state
        url.scheme_ = "file";     // 1.
        url.host_ = std::string();  // 2.
        if (c == '/' || c == '\\') {  // 3.
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {  // 4.
          url.host_ = base->host_;  // 4.1
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {  // 4.2
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {  // 4.3
            url.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {  // 4.4
            url.query_.reset();                             // 4.4.1
            if (!starts_with_windows_drive_letter(rest(p))) {  // 4.4.2
              url.shorten_path();
            } else {  // 4.4.3
              url.path_.clear();
            }
            state = State::kPath;  // 4.4.4
            --p;
          }
        } else {  // 5.
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:  // file slash state
        if (c == '/' || c == '\\') {  // 1.
          state = State::kFileHost;
        } else {  // 2.
          if (base != nullptr && base->scheme_ == "file") {  // 2.1
            url.host_ = base->host_;                         // 2.1.1
            if (!starts_with_windows_drive_letter(rest(p)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {  // 2.1.2
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::kPath;  // 2.2
          --p;
        }
        break;

      case State::kFileHost:  // file host state
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {  // 1.
          --p;
          // "C|" counts too. The path state rewrites it to "C:" because it becomes the first
          // segment of a file path.
          if (is_windows_drive_letter(buffer)) {  // 1.1
            // "file://C:/" names a drive, not a host; the buffer goes on to
            // the path state as its first segment.
            state = State::kPath;
          } else if (buffer.empty()) {  // 1.2
            url.host_ = std::string();
            state = State::kPathStart;
          } else {  // 1.3
            auto host = detail::parse_host(buffer, false);     // 1.3.1
            if (!host) return base::Unexpected(host.error());  // 1.3.2
            if (*host == "localhost") host->clear();           // 1.3.3
            url.host_ = std::move(*host);                      // 1.3.4
            buffer.clear();                                    // 1.3.6
            state = State::kPathStart;
          }
        } else {  // 2.
          buffer.push_back(c);
        }
        break;

      case State::kPathStart:  // path start state
        if (special) {  // 1.
          state = State::kPath;
          // A special URL's path always starts with a slash. One '/' or '\' is consumed here, and
          // any other code point is reread by the path state.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {  // 2.
          url.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {  // 3.
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {  // 4.
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:  // path state
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {  // 1.
          const bool slash = c == '/' || (special && c == '\\');
          // Example: "/a/b/.." at the end shortens the path to [a] and then adds an empty segment,
          // serializing as "/a/"; "/a/b/../" adds none because the slash starts the next segment.
          if (is_double_dot(buffer)) {  // 1.2
            url.shorten_path();
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {  // 1.3
            // "/a/." at the end gives [a, ""], keeping the trailing slash.
            url.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {  // 1.4
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {  // 1.4.1
              buffer[1] = ':';
            }
            url.path_.push_back(detail::encode_utf8(buffer));  // 1.4.2
          }
          buffer.clear();  // 1.5
          if (c == '?') {  // 1.6
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {  // 1.7
            url.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {  // 2.3
          // The buffer holds already-encoded ASCII, compared above as-is.
          std::string encoded;
          // Each byte is widened through unsigned char, so a byte above 0x7F is never
          // sign-extended into the char32_t buffer.
          detail::percent_encode(encoded, c, EncodeSet::kPath);
          for (char e : encoded) buffer.push_back(static_cast<unsigned char>(e));
        }
        break;

      case State::kOpaquePath:  // opaque path state
        if (c == '?') {  // 1.
          url.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {  // 2.
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c == ' ') {  // 3.
          // A space right before the query or fragment is encoded so that
          // the serialization parses back to the same path.
          const char32_t next = at(p + 1);
          *url.opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {  // 4.2
          // Every code point other than '?', '#' and ' ' is encoded with the C0 control set.
          detail::percent_encode(*url.opaque_path_, c, EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:  // query state
        // The standard gathers the query in a buffer and encodes it at "#"
        // or the end (step 2); with UTF-8 as the only encoding, encoding
        // each code point as it comes gives the same text.
        if (c == '#') {  // 2.4
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {  // 3. with 2.1 and 2.2
          // Special schemes use their own query encode set; every other scheme uses the plain
          // query set.
          detail::percent_encode(*url.query_, c, special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:  // fragment state
        // The end adds nothing, so "x#" keeps an empty but present fragment.
        if (c != kEof) detail::percent_encode(*url.fragment_, c, EncodeSet::kFragment);  // 1.2
        break;
    }
    // The position p == n is processed once, as kEof, before the loop stops. A state that steps
    // back at the end leaves p at n - 1, so the next state also sees kEof.
    if (p >= n) break;
  }
  return url;
}

}  // namespace url
