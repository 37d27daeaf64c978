// Owning handles for WebKitGTK's reference-counted boxed types (the GObject
// ones use GObjectHandle from glib_handles.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace platform::linux_ {

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const {
    if (script) webkit_user_script_unref(script);
  }
};
/// Owns one reference to a user script.
using UserScriptHandle = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

struct ScriptMessageReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    if (reply) webkit_script_message_reply_unref(reply);
  }
};
/// Owns one reference to a script message's pending reply.
using ScriptMessageReplyHandle = std::unique_ptr<WebKitScriptMessageReply, ScriptMessageReplyUnref>;

}  // namespace platform::linux_
