// Addresses that leave the window for the desktop's own handlers (the mail
// and phone programs), and what of them the handler gets.
#pragma once

#include <string>
#include <string_view>

namespace shell {

/// True for mailto: and tel: addresses (any letter case): no web view shows
/// them, so a navigation to one the user asked for goes to the default
/// handler as a new window to it would, and the page stays.
bool is_handler_address(std::string_view address);

/// `href` (a serialized URL) as it is handed to the default handler. A
/// mailto: address keeps only the header fields a message is written with
/// (to, cc, bcc, subject, body, in-reply-to; names compared without letter
/// case, after percent-decoding): mail programs read other fields such as
/// `attach` or `attachment` as files to send along, which a page must never
/// choose. Every other address is returned unchanged.
std::string handler_address(std::string_view href);

/// What the window says when nothing opened an address the user asked to
/// open outside it, Japanese then English, before the address itself.
inline constexpr std::string_view kUnopenedLinkText =
    "このアドレスを開けるアプリケーションがありません / No application could open this address";
/// The notice's button that copies the address.
inline constexpr std::string_view kCopyAddressLabel = "コピー / Copy";

}  // namespace shell
