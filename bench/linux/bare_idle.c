/* The floor for get_idle_time from a page: a bare GTK window with one
 * WebKitGTK web view whose page posts to a script-message handler with
 * reply, in the page's own world, that answers with the whole seconds since
 * the last input from one XScreenSaver query over XCB, the command's own
 * work. One XCB connection for the process, as the program keeps. No
 * isolated world, no origin, no request parsing, no access decision.
 *
 *   hm-bare-idle URL
 *
 * The page calls window.webkit.messageHandlers.idle.postMessage(text). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <stdio.h>
#include <stdlib.h>

static xcb_connection_t *connection;
static xcb_window_t root;

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  xcb_screensaver_query_info_reply_t *info =
      xcb_screensaver_query_info_reply(connection, xcb_screensaver_query_info(connection, root), NULL);
  const double seconds = info != NULL ? (double)(info->ms_since_user_input / 1000) : 0;
  free(info);
  JSCValue *answer = jsc_value_new_number(jsc_value_get_context(value), seconds);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) return 101;
  int screen_number = 0;
  connection = xcb_connect(NULL, &screen_number);
  if (xcb_connection_has_error(connection)) return 101;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  root = screens.data->root;

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "idle", NULL);
  g_signal_connect(content, "script-message-with-reply-received::idle", G_CALLBACK(on_message), NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  xcb_disconnect(connection);
  return 0;
}
