// The paths of files dropped onto the web view. The page's drop event gets
// the drag's types but neither its URI list nor file objects with paths, so
// the view's own drag signals are watched: the URI list arrives in
// "drag-data-received" (also while a drag only hovers, and for drags that
// are then cancelled), and only a "drag-drop" makes it the last drop's. The
// handlers run before WebKit's own and let it go on, so the page still gets
// its DOM drop, after the paths are recorded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "lib/dragpaths.hpp"
#include "shell/internal.hpp"

namespace shell::detail {

namespace {

struct DragState {
  // The drag whose URI list was seen last, and that list. The contexts are
  // held, so that a later drag can never share an address with them.
  GdkDragContext* seen = nullptr;
  std::vector<std::string> seen_paths;
  // The drag that was dropped last: its data may still be on the way.
  GdkDragContext* dropped = nullptr;
};

DragState& drag() {
  static DragState d;
  return d;
}

void hold(GdkDragContext*& slot, GdkDragContext* ctx) {
  if (slot == ctx) return;
  if (ctx) g_object_ref(ctx);
  if (slot) g_object_unref(slot);
  slot = ctx;
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return out;
  for (gchar** u = uris; *u; ++u) {
    gchar* file = g_filename_from_uri(*u, nullptr, nullptr);  // file: URIs of this machine only
    if (file) out.emplace_back(file);
    g_free(file);
  }
  g_strfreev(uris);
  return out;
}

bool is_uri_list(GtkSelectionData* data) {
  GdkAtom target = gtk_selection_data_get_target(data);
  gchar* name = gdk_atom_name(target);
  bool yes = name && std::string_view(name) == "text/uri-list";
  g_free(name);
  return yes && gtk_selection_data_get_length(data) >= 0;
}

void on_data_received(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint, gpointer) {
  if (!is_uri_list(data)) return;
  auto& d = drag();
  hold(d.seen, ctx);
  d.seen_paths = file_paths(data);
  if (d.dropped == ctx) dragpaths::set_dropped(d.seen_paths);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint, gint, guint, gpointer) {
  auto& d = drag();
  hold(d.dropped, ctx);
  // A drop without a URI list (text, a drag of the page's own) has no
  // files; the list of an earlier drag never stands for this one.
  dragpaths::set_dropped(d.seen == ctx ? d.seen_paths : std::vector<std::string>{});
  return FALSE;
}

}  // namespace

void watch_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

}  // namespace shell::detail
