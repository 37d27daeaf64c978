/*
 * Builds the shell's two message pages from one template. failure_page_html and crash_page_html
 * each pick a fixed pair of Japanese and English texts and pass the address and a one-line reason
 * to message_page_html. That builder writes the whole document as one string, with a meta
 * Content-Security-Policy and inline style. Every outside value (product name, address, reason)
 * goes through escape_html, while the fixed message texts go in as they are. The Retry link
 * appears only when is_network_address accepts the address.
 */
#include "shell/policy/failure_page.hpp"

#include "config/app_config.hpp"
#include "base/utf8.hpp"

namespace shell {
namespace {

// No script of any origin, no subresource, no form: the page is text, inline
// style and one link. Navigations are not covered by the policy, so the link
// still works.
constexpr std::string_view kPolicy = "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";

// Inserted verbatim between the style tags, so it must never contain the text "</style>".
constexpr std::string_view kStyle = R"(
html { color-scheme: light; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
       background: #f3f5f8; color: #1d2733;
       font: 15px/1.6 "Noto Sans CJK JP", "Noto Sans JP", "Hiragino Sans", "Yu Gothic UI", "Meiryo", sans-serif; }
main { max-width: 640px; margin: 24px; padding: 32px 40px; background: #fff; border-radius: 12px;
       box-shadow: 0 2px 12px rgba(20, 30, 50, .12); }
h1 { margin: 0 0 20px; font-size: 20px; color: #2a4f8f; }
h2 { margin: 0 0 4px; font-size: 17px; }
p { margin: 0 0 16px; }
dl { margin: 20px 0 24px; padding: 12px 16px; background: #f6f7f9; border-radius: 8px; font-size: 13px; }
dt { font-weight: bold; color: #5a6675; }
dd { margin: 0 0 8px; overflow-wrap: anywhere; }
dd:last-child { margin-bottom: 0; }
.retry { display: inline-block; padding: 8px 22px; border-radius: 6px; background: #2a6bd1; color: #fff;
         text-decoration: none; font-weight: bold; }
.retry:hover, .retry:focus { background: #1f57ad; }
.note { margin: 16px 0 0; font-size: 12px; color: #5a6675; }
)";

}  // namespace

// Repairs the UTF-8 first so the output is always valid, then escapes byte by byte; that works
// because all five escaped characters are ASCII and no byte of a multibyte UTF-8 sequence is below
// 0x80. Example: `a<"b` becomes `a&lt;&quot;b`. Escaping the double quote matters because the
// address is also placed inside a double-quoted href attribute.
std::string escape_html(std::string_view text) {
  const std::string valid = base::repair_utf8(text);
  std::string out;
  // A lower bound only: every escaped character grows the output further.
  out.reserve(valid.size());
  for (const char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// The page around one message: the heading and text of each language, then
// the address, the reason and Retry.
struct Message {
  std::string_view heading_ja;
  std::string_view text_ja;
  std::string_view heading_en;
  std::string_view text_en;
};

std::string message_page_html(const Message& m, std::string_view address, std::string_view reason) {
  const std::string product = escape_html(config::kProductName);
  const std::string where = escape_html(address);
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">";
  // A meta policy applies only to what follows it in the document, so it comes first in the head,
  // before the style element and the body.
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  html += kPolicy;
  html += "\"><meta name=\"referrer\" content=\"no-referrer\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>" + product + "</title><style>";
  html += kStyle;
  html += "</style></head><body><main>";
  html += "<h1>" + product + "</h1>";
  // The message texts are not escaped, so a Message must hold only plain text without markup.
  html += "<h2>" + std::string(m.heading_ja) + "</h2>";
  html += "<p>" + std::string(m.text_ja) + "</p>";
  html += "<h2 lang=\"en\">" + std::string(m.heading_en) + "</h2>";
  html += "<p lang=\"en\">" + std::string(m.text_en) + "</p>";
  html += "<dl><dt>アドレス / Address</dt><dd>" + where + "</dd>";
  html += "<dt>理由 / Reason</dt><dd>" + escape_html(reason) + "</dd></dl>";
  // For an address that is not http or https (about:, file:, a malformed one), the page has no
  // link at all. Otherwise the href reuses the escaped `where`.
  if (is_network_address(address)) {
    html += "<a class=\"retry\" href=\"" + where + "\">再試行 / Retry</a>";
  }
  html += "</main></body></html>\n";
  return html;
}

}  // namespace

std::string failure_page_html(std::string_view address, const LoadFailure& failure) {
  static constexpr Message kUnreachable{
      "サービスに接続できません",
      "ネットワークの接続を確認してください。接続が戻ると自動的に再接続します。",
      "The service cannot be reached",
      "Check your network connection. The window reconnects on its own when the connection is back."};
  // reason_line gives the kind's text plus the engine's detail, cut to a bounded length; it is
  // escaped again inside message_page_html.
  return message_page_html(kUnreachable, address, reason_line(failure));
}

std::string crash_page_html(std::string_view address, EngineEnd reason) {
  static constexpr Message kStopped{
      "ページが予期せず停止しました",
      "短い間に何度も停止したため、自動での再読み込みを止めました。「再試行」で読み込み直せます。",
      "The page stopped unexpectedly",
      "It stopped several times in a short while, so the window no longer reloads it on its own. "
      "Retry loads it again."};
  // The text for `reason` is escaped like any other outside value.
  return message_page_html(kStopped, address, engine_end_text(reason));
}

}  // namespace shell
