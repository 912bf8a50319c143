/* The floor of the first-paint benchmark: a plain WebKitGTK window of the
 * application's default size showing a static page, with nothing else
 * started. Usage: bench-plain-window TITLE
 * It prints "mapped <ms>" when the window is mapped and "frame <ms>" when
 * the page has drawn its first frame (two animation frames after load),
 * each in milliseconds since the epoch, then quits. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *PAGE =
    "<!doctype html><html><head><meta charset='utf-8'><title>static</title>"
    "<style>body{margin:0;background:#141518;color:#ddd;font:13px sans-serif}"
    ".bar{height:36px;background:#202226;display:flex;align-items:center;padding:0 12px;gap:12px}"
    ".main{display:grid;grid-template-columns:repeat(4,1fr);gap:16px;padding:24px}"
    ".card{height:160px;background:#2a2c31;border-radius:6px}</style></head><body>"
    "<div class='bar'><b>Velmar</b><span>File</span><span>Home</span></div>"
    "<div class='main'><div class='card'></div><div class='card'></div><div class='card'></div><div class='card'></div></div>"
    "<script>requestAnimationFrame(()=>requestAnimationFrame(()=>{"
    "document.title='frame '+Math.round(performance.timeOrigin+performance.now())}))</script>"
    "</body></html>";

static gint64 now_ms(void) { return g_get_real_time() / 1000; }

static gboolean on_map(GtkWidget *w, GdkEvent *e, gpointer p) {
  (void)w; (void)e; (void)p;
  printf("mapped %lld\n", (long long)now_ms());
  fflush(stdout);
  return FALSE;
}

static void on_title(WebKitWebView *view, GParamSpec *spec, gpointer p) {
  (void)spec; (void)p;
  const char *t = webkit_web_view_get_title(view);
  if (t && strncmp(t, "frame ", 6) == 0) {
    printf("%s\n", t);
    fflush(stdout);
    gtk_main_quit();
  }
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), argc > 1 ? argv[1] : "plain");
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 820);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  webkit_web_view_load_html(view, PAGE, "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
