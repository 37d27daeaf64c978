// Owning handles for WebKitGTK's reference-counted boxed types (the GObject
// ones use GObjectHandle from handles_gtk.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {

/// Owns one reference to a user script.
using UserScriptHandle = RefHandle<WebKitUserScript, &webkit_user_script_ref, &webkit_user_script_unref>;

/// Owns one reference to a script message's pending reply.
using ScriptMessageReplyHandle =
    RefHandle<WebKitScriptMessageReply, &webkit_script_message_reply_ref, &webkit_script_message_reply_unref>;

}  // namespace platform::linux_
