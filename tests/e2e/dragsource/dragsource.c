/* A drag source for the end-to-end tests: a small window at the top-left
 * corner of the screen that offers the files named on its command line as
 * a text/uri-list drag, as a file manager does. Usage:
 *   velmar-e2e-dragsource TITLE FILE...
 * It prints "ready" once shown, "sent" when the drop asks for the data and
 * "end" when the drag is over. */
#include <gtk/gtk.h>
#include <stdio.h>

static gchar **uris;

static void on_get(GtkWidget *w, GdkDragContext *ctx, GtkSelectionData *data, guint info, guint time, gpointer p) {
  (void)w; (void)ctx; (void)info; (void)time; (void)p;
  gtk_selection_data_set_uris(data, uris);
  printf("sent\n");
  fflush(stdout);
}

static void on_end(GtkWidget *w, GdkDragContext *ctx, gpointer p) {
  (void)w; (void)ctx; (void)p;
  printf("end\n");
  fflush(stdout);
}

static gboolean on_map(GtkWidget *w, GdkEvent *e, gpointer p) {
  (void)w; (void)e; (void)p;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    fprintf(stderr, "usage: %s TITLE FILE...\n", argv[0]);
    return 2;
  }
  uris = g_new0(gchar *, argc - 1);
  for (int i = 2; i < argc; i++) uris[i - 2] = g_filename_to_uri(argv[i], NULL, NULL);

  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(win), 160, 160);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
