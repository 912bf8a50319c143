// Shell commands the page calls as "plugin:<component>|<command>": the
// application's identity, close-request listening, window commands, file
// dialogs and message boxes, and the URL opener. Each one must be allowed by
// the manifest's grants for the main window and local content.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>

#include "applog/applog.hpp"
#include "datadir/datadir.hpp"
#include "base/fields.hpp"
#include "lib/dispatch.hpp"
#include "lib/manifest.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell::detail {

namespace {

using lib::Result;

// Puts the text in the error side of a Result, so a command can return fail(...) on one path and
// json(...) on another.
Result fail(std::string text) { return std::unexpected(std::move(text)); }

using Text = std::optional<std::string>;

// The records of the dialog commands, read like every command argument.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// An absent name becomes an empty string and an absent list an empty one, so add_filters can walk
// the record without checking for missing fields.
void from_json(const json& j, DialogFilter& f) {
  base::Record r(j, "DialogFilter", {"name", "extensions"});
  f.name = r.get<Text>("name").value_or("");
  f.extensions = r.get<std::optional<std::vector<std::string>>>("extensions").value_or(std::vector<std::string>{});
}

// These initial values are also what run_shell_command uses when the page sends no options at all:
// open one existing file, unfiltered.
struct DialogOptions {
  Text title;
  // May name a folder, an existing file or a file still to be created; file_dialog tells them
  // apart on disk.
  Text default_path;
  // Read for open only: file_dialog ignores this and multiple when it saves.
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
};

// The fallbacks here repeat the struct's initial values. Keep the two in step, or a field left out
// would act differently from options left out altogether.
void from_json(const json& j, DialogOptions& o) {
  base::Record r(j, "DialogOptions", {"title", "defaultPath", "directory", "multiple", "filters"});
  o.title = r.get<Text>("title");
  o.default_path = r.get<Text>("defaultPath");
  o.directory = r.get<std::optional<bool>>("directory").value_or(false);
  o.multiple = r.get<std::optional<bool>>("multiple").value_or(false);
  o.filters = r.get<std::optional<std::vector<DialogFilter>>>("filters").value_or(std::vector<DialogFilter>{});
}

// message, ask, confirm.
struct BoxArgs {
  std::string message;
  std::string title;
  // Comes from the page's "kind" argument and picks the icon. The kind parameter of message_box is
  // something else: the command's name.
  std::string level;
  // The labels stay unset when the page gives none, because the default wording depends on the
  // command and is chosen in message_box.
  Text ok_label;
  Text cancel_label;
};

BoxArgs box_args(const lib::Args& a) {
  return BoxArgs{a.get<Text>("message").value_or(""), a.get<Text>("title").value_or(lib::kProductName),
                 a.get<Text>("kind").value_or("info"), a.get<Text>("okLabel"), a.get<Text>("cancelLabel")};
}

// ---------------------------------------------------------------- opener
// Started with an argument vector, never through a shell.
bool spawn_argv(std::vector<std::string> argv, std::string* err) {
  // The pointers lead into argv's own strings. argv is taken by value, so they are writable and
  // stay alive until the spawn call returns; the null at the end marks where the vector stops.
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  GError* e = nullptr;
  // Success means only that the program was found on PATH and started. Whether it then managed to
  // open anything is not known here.
  gboolean ok = g_spawn_async(nullptr, av.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &e);
  if (!ok) {
    if (err) *err = e ? e->message : "spawn failed";
    if (e) g_error_free(e);
    return false;
  }
  return true;
}

// The manifest's rule is applied before either way of launching, for the page's open_url command
// and for open_with_system alike. Success answers JSON null.
Result open_url(const std::string& url, const std::optional<std::string>& with) {
  if (!lib::opener_url_allowed(*state().manifest, url)) return fail("Not allowed to open url " + url);
  // The page names no program to run: addresses open with the system's own
  // handler only.
  if (with && !with->empty()) return fail("Not allowed to open url with " + *with);
  std::string err;
  GError* e = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &e)) return json(nullptr);
  // The first launcher's message is kept, so if xdg-open cannot be started either, the page gets
  // the desktop's own reason.
  err = e ? e->message : "no application for this address";
  if (e) g_error_free(e);
  if (spawn_argv({"xdg-open", url}, nullptr)) return json(nullptr);
  return fail(err);
}

// reveal has already checked that the path is absolute, which g_filename_to_uri needs. For
// "/home/a/b.txt" the folder opened is "/home/a".
Result open_parent_folder(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  gchar* uri = g_filename_to_uri(parent.c_str(), nullptr, nullptr);
  std::string u = uri ? uri : "";
  g_free(uri);
  GError* e = nullptr;
  if (!u.empty() && g_app_info_launch_default_for_uri(u.c_str(), nullptr, &e)) return json(nullptr);
  // e is still null when the launch was skipped for want of a URI, hence the general text.
  std::string err = e ? e->message : "cannot open the folder";
  if (e) g_error_free(e);
  if (spawn_argv({"xdg-open", parent}, nullptr)) return json(nullptr);
  return fail(err);
}

// The file manager's own interface selects the items; without one, the
// parent folder is opened. The bus call does not hold the main loop.
void reveal(const std::vector<std::string>& paths, CallReply reply) {
  // Each path through reveal uses the reply once: at once for a refusal or a missing bus,
  // otherwise from the bus callback.
  if (paths.empty()) return reply(fail("no path to reveal"));
  // The whole list is checked before anything is shown, so one relative path refuses the request.
  // The empty test comes first because front() on an empty string is undefined.
  for (const auto& p : paths)
    if (p.empty() || p.front() != '/') return reply(fail("not an absolute path: " + p));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return reply(open_parent_folder(paths.front()));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    // A path that cannot be turned into a URI is left out; the others are still shown.
    if (uri) g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
  }
  // What the callback needs after reveal has returned. The first path is copied because the
  // caller's list is gone by then.
  struct Pending {
    std::string first;
    CallReply reply;
  };
  auto* pending = new Pending{paths.front(), std::move(reply)};
  // The floating variant made from the builder is taken over by the call, so neither is freed
  // here. The timeout is 5000 milliseconds; after that the call finishes with an error and the
  // callback falls back to the folder.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer p) {
        // Takes the heap record back, so it is freed in both branches.
        std::unique_ptr<Pending> pd(static_cast<Pending*>(p));
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
        if (r) {
          g_variant_unref(r);
          pd->reply(json(nullptr));
        } else {
          // A missing file manager service, a refusal and a timeout all end here.
          pd->reply(open_parent_folder(pd->first));
        }
      },
      pending);
  // Drops only the reference from g_bus_get_sync; the running call holds its own on the
  // connection.
  g_object_unref(bus);
}

// ---------------------------------------------------------------- dialogs
GtkWindow* parent_window() { return state().window ? GTK_WINDOW(state().window) : nullptr; }

void add_filters(GtkFileChooser* fc, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    // The new filter has a floating reference that the chooser takes over when it is added, so
    // there is no unref.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) {
      // Needs its own case: the general branch would build "*.*", which misses files without a dot
      // in their names.
      if (e == "*") {
        gtk_file_filter_add_pattern(filter, "*");
      } else {
        // Case-insensitive: "*.[jJ][pP][gG]".
        std::string pat = "*.";
        // Only ASCII letters become a pair, other bytes are copied as they are: "Mp3" gives
        // "*.[mM][pP]3".
        for (char c : e) {
          if (g_ascii_isalpha(c)) {
            pat += '[';
            pat += g_ascii_tolower(c);
            pat += g_ascii_toupper(c);
            pat += ']';
          } else {
            pat += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pat.c_str());
      }
    }
    gtk_file_chooser_add_filter(fc, filter);
  }
}

// Returns while the dialog is still open; the answer goes out from the response handler.
void file_dialog(bool save, const DialogOptions& options, CallReply reply) {
  // A save always names one file, so directory and multiple are dropped for it even if the page
  // sets them.
  const bool directory = !save && options.directory;
  const bool multiple = !save && options.multiple;
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title.value_or(save ? "Save" : "Open");
  // The native chooser is not a widget owned by a parent: the reference made here is held until
  // the response handler releases it.
  GtkFileChooserNative* dlg =
      gtk_file_chooser_native_new(title.c_str(), parent_window(), action, nullptr, nullptr);
  auto* fc = GTK_FILE_CHOOSER(dlg);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!directory) add_filters(fc, options.filters);
  if (const auto& dp = options.default_path; dp && !dp->empty()) {
    std::filesystem::path p(*dp);
    std::error_code ec;
    // The error_code form makes an unreadable path count as "not a folder" instead of throwing.
    // For "/home/a/new.txt", not yet on disk, the dialog starts in "/home/a"; a save also offers
    // "new.txt" as the name, while an open preselects nothing.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      // Only a save may suggest a name that does not exist; an open can only select a file that is
      // already there.
      if (save && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
      else if (std::filesystem::exists(p, ec)) gtk_file_chooser_set_filename(fc, p.c_str());
    }
  }
  // A signal handler carries a single pointer, so the reply moves to the heap and the handler
  // takes ownership of it.
  auto* boxed = new CallReply(std::move(reply));
  // The flag is stored in the pointer value itself, so there is nothing to free with it.
  g_object_set_data_full(G_OBJECT(dlg), "velmar-multiple", GINT_TO_POINTER(multiple ? 1 : 0), nullptr);
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     // Frees the reply when the handler ends. The handler must therefore run only
                     // once, which the unref of the dialog at its end goes with.
                     std::unique_ptr<CallReply> r(static_cast<CallReply*>(p));
                     auto* fc = GTK_FILE_CHOOSER(d);
                     bool multi = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "velmar-multiple")) != 0;
                     // Stays null when the user cancels, for single and multiple choice alike.
                     json out = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(fc);
                       // The shape follows the request, not the number of files picked: with
                       // multiple set, one file still comes back as an array of one.
                       if (multi) {
                         out = json::array();
                         for (GSList* l = files; l; l = l->next) out.push_back(static_cast<char*>(l->data));
                       } else if (files) {
                         out = static_cast<char*>(files->data);
                       }
                       // The list and its names belong to the caller; the JSON value has already
                       // copied the texts.
                       g_slist_free_full(files, g_free);
                     }
                     (*r)(json(out));
                     g_object_unref(d);
                   }),
                   boxed);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

// kind: "message" (one button), "ask" (Yes/No), "confirm" (Ok/Cancel).
void message_box(const std::string& kind, const BoxArgs& args, CallReply reply) {
  const std::string& message = args.message;
  const std::string& title = args.title;
  const std::string& level = args.level;
  // The level wins over the command: an "ask" with level "warning" shows the warning icon. The
  // default level "info" matches neither test, so an "ask" then gets the question icon.
  GtkMessageType type = level == "warning" ? GTK_MESSAGE_WARNING
                        : level == "error" ? GTK_MESSAGE_ERROR
                        : kind == "message" ? GTK_MESSAGE_INFO
                                            : GTK_MESSAGE_QUESTION;
  // The text goes through "%s", so a percent sign in the page's message is shown and not read as a
  // format.
  GtkWidget* dlg = gtk_message_dialog_new(parent_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), title.c_str());
  if (kind == "message") {
    std::string ok = args.ok_label.value_or("Ok");
    gtk_dialog_add_button(GTK_DIALOG(dlg), ok.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  } else {
    bool ask = kind == "ask";
    std::string no = args.cancel_label.value_or(ask ? "No" : "Cancel");
    // The affirmative button sends GTK_RESPONSE_OK whatever its label says, so the handler has one
    // value to test for both "ask" and "confirm".
    std::string yes = args.ok_label.value_or(ask ? "Yes" : "Ok");
    gtk_dialog_add_button(GTK_DIALOG(dlg), no.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dlg), yes.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  }
  // The command's name is copied along with the reply, since the handler runs after the caller's
  // strings are gone.
  struct Pending {
    std::string kind;
    CallReply reply;
  };
  auto* pending = new Pending{kind, std::move(reply)};
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     std::unique_ptr<Pending> pd(static_cast<Pending*>(p));
                     // Closing the box by Escape or its frame gives another response, so "ask" and
                     // "confirm" answer false. A "message" answers "Ok" however it was closed.
                     bool yes = response == GTK_RESPONSE_OK;
                     if (pd->kind == "message") pd->reply(json("Ok"));
                     else pd->reply(json(yes));
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show_all(dlg);
}

// ---------------------------------------------------------------- window
Result window_command(const std::string& cmd, const lib::Args& args) {
  // Commands that act fall through to the null at the end, while queries return their value
  // directly. "close" raises delete-event, where on_delete_event may leave the decision to the
  // page; "destroy" skips that and leads to on_window_destroy, which ends the main loop.
  auto& st = state();
  if (!st.window) return fail("window not found");
  auto* win = GTK_WINDOW(st.window);
  // There is no GdkWindow before the widget is realized; the state then counts as 0, so
  // is_minimized and is_fullscreen answer false.
  GdkWindow* gdk = gtk_widget_get_window(st.window);
  const GdkWindowState ws = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
  if (cmd == "minimize") gtk_window_iconify(win);
  else if (cmd == "maximize") gtk_window_maximize(win);
  else if (cmd == "unmaximize") gtk_window_unmaximize(win);
  else if (cmd == "toggle_maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
  } else if (cmd == "close") gtk_window_close(win);  // a close request, as from the window manager
  else if (cmd == "destroy") gtk_widget_destroy(st.window);
  else if (cmd == "start_dragging") {
    // The window manager needs the button, position and time of the press that began the drag;
    // on_button_press stored them before the page's call arrived.
    gtk_window_begin_move_drag(win, static_cast<gint>(st.press.button), static_cast<gint>(st.press.x_root),
                               static_cast<gint>(st.press.y_root), st.press.time);
  } else if (cmd == "start_resize_dragging") {
    static const std::map<std::string, GdkWindowEdge> edges = {
        {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}};
    auto dir = args.get<Text>("value");
    // A missing direction and an unknown one both end as end(). The names must match exactly, so
    // "north" is refused.
    auto it = dir ? edges.find(*dir) : edges.end();
    if (it == edges.end()) return fail("invalid resize direction: " + dir.value_or(""));
    gtk_window_begin_resize_drag(win, it->second, static_cast<gint>(st.press.button),
                                 static_cast<gint>(st.press.x_root), static_cast<gint>(st.press.y_root),
                                 st.press.time);
  } else if (cmd == "is_maximized") return json(gtk_window_is_maximized(win) != FALSE);
  else if (cmd == "is_minimized") return json((ws & GDK_WINDOW_STATE_ICONIFIED) != 0);
  else if (cmd == "is_fullscreen") return json((ws & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  else if (cmd == "is_focused") return json(gtk_window_is_active(win) != FALSE);
  else if (cmd == "is_visible") return json(gtk_widget_get_visible(st.window) != FALSE);
  else if (cmd == "is_decorated") return json(gtk_window_get_decorated(win) != FALSE);
  else if (cmd == "is_resizable") return json(gtk_window_get_resizable(win) != FALSE);
  else if (cmd == "title") return json(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
  else if (cmd == "scale_factor") return json(gtk_widget_get_scale_factor(st.window));
  else if (cmd == "inner_size" || cmd == "outer_size") {
    // GTK counts in logical pixels and the page is given physical ones: 800 by 600 at scale 2 is
    // answered as 1600 by 1200. Inner and outer size give the same figures.
    int w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    int s = gtk_widget_get_scale_factor(st.window);
    return json{{"width", w * s}, {"height", h * s}};
  } else if (cmd == "inner_position" || cmd == "outer_position") {
    // Scaled like the size: position 100, 50 at scale 2 is answered as 200, 100.
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    int s = gtk_widget_get_scale_factor(st.window);
    return json{{"x", x * s}, {"y", y * s}};
  } else return fail("plugin:window|" + cmd + " is not supported");
  return json(nullptr);
}

// ---------------------------------------------------------------- paths
Result resolve_directory(const std::string& which) {
  // GLib returns null when the user has no such folder configured. The fallback is then joined to
  // the home folder, such as "/home/a/Documents", without checking that it exists.
  auto special = [](GUserDirectory d, const char* fallback) -> std::string {
    const char* p = g_get_user_special_dir(d);
    if (p && *p) return p;
    return (std::filesystem::path(g_get_home_dir()) / fallback).string();
  };
  if (which == "home") return json(std::string(g_get_home_dir()));
  if (which == "document") return json(special(G_USER_DIRECTORY_DOCUMENTS, "Documents"));
  if (which == "download") return json(special(G_USER_DIRECTORY_DOWNLOAD, "Downloads"));
  if (which == "picture") return json(special(G_USER_DIRECTORY_PICTURES, "Pictures"));
  if (which == "desktop") return json(special(G_USER_DIRECTORY_DESKTOP, "Desktop"));
  if (which == "temp") return json(std::string(g_get_tmp_dir()));
  // Both names lead to the same folder.
  if (which == "appLocalData" || which == "appData") {
    auto d = datadir::platform_data_dir();
    if (!d) return fail(d.error());
    return json(d->string());
  }
  if (which == "appCache") {
    auto d = datadir::platform_cache_dir();
    if (!d) return fail(d.error());
    return json(d->string());
  }
  return fail("unknown directory: " + which);
}

// "paths" wins when both arguments are present. With neither, the list is empty and reveal refuses
// it.
std::vector<std::string> path_list(const lib::Args& args) {
  if (auto paths = args.get<std::optional<std::vector<std::string>>>("paths")) return *paths;
  if (auto one = args.get<Text>("path")) return {*one};
  return {};
}

}  // namespace

// For links met by the web view's own handlers. No page call waits for an answer there, so a
// failure is only logged.
void open_with_system(const std::string& url) {
  auto r = open_url(url, std::nullopt);
  if (!r) applog::log("open url failed: " + r.error());
}

void run_shell_command(const std::string& cmd, const json& args, CallReply reply) {
  // Calls come only from our own page in the main window's top frame.
  if (!lib::shell_command_allowed(*state().manifest, state().config->label, view_shows_app(), cmd)) {
    reply(fail(cmd + " not allowed"));
    return;
  }
  // "plugin:" is seven characters long. In "plugin:dialog|open" the bar is at 13, so the component
  // is the 6 characters from 7, "dialog", and the name is "open".
  auto bar = cmd.find('|');
  std::string component = cmd.substr(7, bar - 7);
  std::string name = cmd.substr(bar + 1);
  const auto& m = *state().manifest;
  // Arguments are read like those of the core's commands, with the same
  // texts; every read comes before the reply is handed on.
  const lib::Args a(name, args);
  // A read that fails throws ArgError, and the catch below answers with the same reply. That is
  // why arguments must be read before the reply is moved away: afterwards there would be nothing
  // left to answer with.
  try {
    if (component == "app") {
      if (name == "version") return reply(json(m.version));
      if (name == "name") return reply(json(m.product_name));
      if (name == "identifier") return reply(json(m.identifier));
    } else if (component == "event") {
      auto ev = a.get<Text>("event").value_or("");
      if (ev == "close-requested" && (name == "listen" || name == "unlisten")) {
        auto& st = state();
        // Listeners die with their page, so a count from an earlier page generation is dropped
        // first. Two listens, a new page and one more listen give 1, not 3.
        if (st.close_listeners_gen != st.page_gen) st.close_listeners = 0;
        st.close_listeners_gen = st.page_gen;
        // An unlisten without a matching listen stops at 0; a negative count would swallow the
        // next listen.
        st.close_listeners = std::max(0, st.close_listeners + (name == "listen" ? 1 : -1));
        return reply(json(nullptr));
      }
      // Other events are accepted without being recorded, since emit_event sends to the page
      // without looking at who listens.
      if (name == "listen" || name == "unlisten") return reply(json(nullptr));
    } else if (component == "window") {
      Result r = window_command(name, a);
      return reply(std::move(r));
    } else if (component == "path" && name == "resolve_directory") {
      Result r = resolve_directory(a.get<Text>("directory").value_or(""));
      return reply(std::move(r));
    } else if (component == "dialog") {
      if (name == "open" || name == "save") {
        auto options = a.get<std::optional<DialogOptions>>("options").value_or(DialogOptions{});
        return file_dialog(name == "save", options, std::move(reply));
      }
      if (name == "message" || name == "ask" || name == "confirm") {
        // Read into a local first, as the reply is moved in the call that follows.
        BoxArgs box = box_args(a);
        return message_box(name, box, std::move(reply));
      }
    } else if (component == "opener") {
      if (name == "open_url") {
        auto url = a.get<std::string>("url");
        auto with = a.get<Text>("with");
        return reply(open_url(url, with));
      }
      if (name == "reveal_item_in_dir") {
        auto paths = path_list(a);
        return reveal(paths, std::move(reply));
      }
    }
  } catch (const lib::ArgError& e) {
    return reply(fail(e.text));
  }
  // Reached when no branch returned: an unknown component, or a known one with a name it does not
  // handle.
  reply(fail(cmd + " is not supported"));
}

}  // namespace shell::detail
