/* The baseline program: a bare GTK window with one WebKitGTK web view that
 * loads the start page from memory through a private scheme, the way the
 * backend does, with nothing else: no page object, no transport, no probes.
 *
 *   hm-bare-webview [--spelling=LANGUAGE] [--script-result] PAGE_FILE [URL]
 *
 * --spelling turns on the engine's spell checking in that language, as the
 * program does for the user's: the baseline with the dictionary loaded.
 * --script-result makes this process take one value from the page (the
 * result of a script run in the page after each load), as any program that
 * hears from its page does, with this process's script engine set as the
 * program sets its own (no JIT): the baseline with the engine's script
 * values in this process.
 *
 * Writes "<monotonic seconds> finished main <uri>" to the file descriptor in
 * HARUMONA_TEST_TRACE_FD at every load-finished, as the test build of the
 * program does. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static gchar *page;
static gsize page_len;
static int trace_fd = -1;
static gboolean script_result;

static void on_result(GObject *view, GAsyncResult *result, gpointer data) {
  (void)data;
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  if (value != NULL) g_object_unref(value);
}

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *s = g_memory_input_stream_new_from_data(page, (gssize)page_len, NULL);
  webkit_uri_scheme_request_finish(request, s, (gint64)page_len, "text/html");
  g_object_unref(s);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (script_result) webkit_web_view_evaluate_javascript(view, "0", -1, NULL, NULL, NULL, on_result, NULL);
  if (trace_fd < 0) return;
  /* g_get_monotonic_time is CLOCK_MONOTONIC here, the program's trace clock. */
  gchar *line = g_strdup_printf("%.6f finished main %s\n", (double)g_get_monotonic_time() / 1e6,
                                webkit_web_view_get_uri(view));
  if (write(trace_fd, line, strlen(line)) < 0) { /* the reader went away */ }
  g_free(line);
}

int main(int argc, char **argv) {
  const char *spelling = NULL;
  if (argc > 1 && strncmp(argv[1], "--spelling=", 11) == 0) {
    spelling = argv[1] + 11;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc > 1 && strcmp(argv[1], "--script-result") == 0) {
    script_result = TRUE;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s [--spelling=LANGUAGE] [--script-result] PAGE_FILE [URL]\n", argv[0]);
    return 2;
  }
  if (!g_file_get_contents(argv[1], &page, &page_len, NULL)) return 2;
  const char *fd = getenv("HARUMONA_TEST_TRACE_FD");
  if (fd != NULL) trace_fd = atoi(fd);
  if (!gtk_init_check(NULL, NULL)) return 101;
  if (script_result) jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare-app", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare-app");
  if (spelling != NULL) {
    const gchar *languages[] = {spelling, NULL};
    webkit_web_context_set_spell_checking_languages(context, languages);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 2 ? argv[2] : "bare-app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
