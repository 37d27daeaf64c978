/*
 * Turns a classified failure into display text. A fixed table maps each FailureKind to a stable
 * name and a bilingual line. reason_line appends the engine's cleaned detail to that line, and
 * tls_failure builds the detail of a certificate failure from its problem bits. is_network_address
 * decides which addresses get this handling at all.
 */
#include "shell/policy/load_failure.hpp"

#include <array>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "url/url.hpp"

namespace shell {
namespace {

// Long enough for any engine message we have seen, short enough to stay one
// line in the window.
constexpr std::size_t kMaxReasonBytes = 300;

struct KindInfo {
  FailureKind kind;
  std::string_view name;
  std::string_view text;
};

constexpr std::array kKinds{
    KindInfo{FailureKind::name_not_resolved, "name_not_resolved",
             "サーバー名を解決できません / The server name could not be resolved"},
    KindInfo{FailureKind::connection_refused, "connection_refused",
             "接続が拒否されました / The connection was refused"},
    KindInfo{FailureKind::connection_reset, "connection_reset",
             "接続が切断されました / The connection was reset"},
    KindInfo{FailureKind::timed_out, "timed_out", "接続がタイムアウトしました / The connection timed out"},
    KindInfo{FailureKind::unreachable, "unreachable",
             "ネットワークに到達できません / The network is unreachable"},
    KindInfo{FailureKind::tls, "tls",
             "安全な接続を確立できません / A secure connection could not be established"},
    KindInfo{FailureKind::connection_failed, "connection_failed",
             "サーバーに接続できません / The server could not be reached"},
};

// Linear search; a kind missing from the table falls back to the last entry, connection_failed.
const KindInfo& info(FailureKind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds.back();
}

// Cuts `s` (valid UTF-8) to at most `max` bytes without splitting a code point.
void truncate_utf8(std::string& s, std::size_t max) {
  if (s.size() <= max) return;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  s += "…";
}

}  // namespace

std::string_view kind_name(FailureKind kind) { return info(kind).name; }

std::string_view kind_text(FailureKind kind) { return info(kind).text; }

std::string reason_line(const LoadFailure& failure) {
  std::string line(kind_text(failure.kind));
  std::string detail = base::repair_utf8(failure.detail);
  // Tabs, CR and LF become spaces. Bytes of multibyte characters are at or above 0x80 as unsigned,
  // so they are left alone.
  for (char& c : detail) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  // An empty or all-space detail adds nothing, and the line is just the kind text. Runs of spaces
  // inside the detail are kept.
  const auto first = detail.find_first_not_of(' ');
  if (first != std::string::npos) {
    detail.erase(0, first);
    detail.erase(detail.find_last_not_of(' ') + 1);
    line += " (";
    line += detail;
    line += ")";
  }
  truncate_utf8(line, kMaxReasonBytes);
  return line;
}

bool is_network_address(std::string_view address) {
  auto parsed = url::Url::parse(address);
  // An address that does not parse is not a network address.
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

LoadFailure tls_failure(std::uint32_t problems) {
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 7> kNames{{
      {kTlsUnknownIssuer, "certificate not trusted (unknown issuer)"},
      {kTlsBadIdentity, "certificate is for another host"},
      {kTlsNotYetValid, "certificate not yet valid"},
      {kTlsExpired, "certificate expired"},
      {kTlsRevoked, "certificate revoked"},
      {kTlsInsecure, "certificate uses an insecure algorithm"},
      {kTlsOtherProblem, "certificate invalid"},
  }};
  // Names are joined with "; " in table order. Example: problems 0b1001 gives "certificate not
  // trusted (unknown issuer); certificate expired". Zero, or only unlisted bits, gives
  // "certificate invalid".
  LoadFailure f{FailureKind::tls, {}};
  for (const auto& [bit, name] : kNames) {
    if ((problems & bit) == 0) continue;
    if (!f.detail.empty()) f.detail += "; ";
    f.detail += name;
  }
  if (f.detail.empty()) f.detail = "certificate invalid";
  return f;
}

}  // namespace shell
