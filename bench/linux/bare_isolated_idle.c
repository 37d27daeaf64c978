/* The floor for get_idle_time with the page channel's security shape: a
 * bare GTK window with one WebKitGTK web view whose script-message handler
 * exists only in an isolated script world. A script of that world listens
 * on the page's window for one CustomEvent per request (a string), posts it
 * to the handler and answers with one CustomEvent (a string) back; the
 * handler answers with the whole seconds since the last input from one
 * XScreenSaver query over XCB. One XCB connection for the process. No
 * origin line, no access decision, no page object.
 *
 *   hm-bare-isolated-idle [--sandbox] URL
 *
 * --sandbox runs the web process in the engine's bubblewrap sandbox, as
 * the program does where bubblewrap works.
 *
 * The page dispatches CustomEvent("floor-request", {detail: text}) on its
 * window, text starting {"id":N,; the answer comes as
 * CustomEvent("floor-reply", {detail: '{"id":N,"ok":true,"value":S}'}). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WORLD "floor"

static const char kBridge[] =
    "(function () {\n"
    "  'use strict';\n"
    "  var handler = window.webkit.messageHandlers.idle;\n"
    "  function reply(text) { window.dispatchEvent(new CustomEvent('floor-reply', { detail: text })); }\n"
    "  window.addEventListener('floor-request', function (event) {\n"
    "    var text = event.detail;\n"
    "    if (typeof text !== 'string') return;\n"
    "    handler.postMessage(text).then(reply);\n"
    "  }, true);\n"
    "})();\n";

static xcb_connection_t *connection;
static xcb_window_t root;

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  long id = 0;
  char *text = jsc_value_to_string(value);
  if (text == NULL || sscanf(text, "{\"id\":%ld,", &id) != 1) id = 0;
  g_free(text);
  xcb_screensaver_query_info_reply_t *info =
      xcb_screensaver_query_info_reply(connection, xcb_screensaver_query_info(connection, root), NULL);
  const unsigned seconds = info != NULL ? info->ms_since_user_input / 1000 : 0;
  free(info);
  char *answer_text = g_strdup_printf("{\"id\":%ld,\"ok\":true,\"value\":%u}", id, seconds);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), answer_text);
  g_free(answer_text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int main(int argc, char **argv) {
  const int sandbox = argc > 2 && strcmp(argv[1], "--sandbox") == 0;
  if (argc < 2 + sandbox) {
    fprintf(stderr, "usage: %s [--sandbox] URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) return 101;
  int screen_number = 0;
  connection = xcb_connect(NULL, &screen_number);
  if (xcb_connection_has_error(connection)) return 101;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  root = screens.data->root;

  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::idle", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "idle", WORLD);
  WebKitUserScript *bridge = webkit_user_script_new_for_world(kBridge, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD,
                                                               NULL, NULL);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1 + sandbox]);
  gtk_widget_show_all(window);
  gtk_main();
  xcb_disconnect(connection);
  return 0;
}
