// The application menu on GTK. The window draws no menu bar (it has no
// native frame; the page draws its own title bar and menu), so the model's
// menus are kept as menus that are never shown, and their accelerators are
// bound to the main window: GTK runs a window's accelerators before the
// focused web view sees the key, so an accelerator's key never reaches the
// page as well. Only the model's own items and Quit carry keys; the editing
// items (Cut, Copy, Paste, Select All) are the web view's own, and Hide
// would take Ctrl+H, which the page uses.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

#include "applog/applog.hpp"
#include "menu/menu.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell::detail {

namespace {

struct Installed {
  GtkAccelGroup* group = nullptr;
  std::vector<GtkWidget*> menus;  // top-level menus, never shown
  GtkWidget* about_item = nullptr;
};

Installed& installed() {
  static Installed i;
  return i;
}

void show_about() {
  auto& st = state();
  const auto m = menu::current_menu();
  const menu::About about = m ? m->about : menu::build_menu({}).about;
  GtkWidget* dlg = gtk_about_dialog_new();
  auto* ad = GTK_ABOUT_DIALOG(dlg);
  gtk_about_dialog_set_program_name(ad, about.name.c_str());
  gtk_about_dialog_set_version(ad, about.version.c_str());
  gtk_about_dialog_set_logo(ad, nullptr);
  gtk_about_dialog_set_logo_icon_name(ad, nullptr);
  if (st.window) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(st.window));
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  g_signal_connect(dlg, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dlg);
}

// The editing items are the web view's own commands.
const char* editing_command(menu::Role role) {
  switch (role) {
    case menu::Role::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case menu::Role::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case menu::Role::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case menu::Role::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

void perform(menu::Role role) {
  auto& st = state();
  if (const char* cmd = editing_command(role)) {
    if (st.view) webkit_web_view_execute_editing_command(st.view, cmd);
    return;
  }
  switch (role) {
    case menu::Role::About: show_about(); break;
    // A close request: the page saves the album before the window goes.
    case menu::Role::Quit:
      if (st.window) gtk_window_close(GTK_WINDOW(st.window));
      break;
    case menu::Role::Hide:
      if (st.window) gtk_window_iconify(GTK_WINDOW(st.window));
      break;
    default: break;
  }
}

const char* platform_label(menu::Role role) {
  switch (role) {
    case menu::Role::Hide: return "Hide";
    case menu::Role::Cut: return "Cut";
    case menu::Role::Copy: return "Copy";
    case menu::Role::Paste: return "Paste";
    case menu::Role::SelectAll: return "Select All";
    default: return "";
  }
}

bool add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& text) {
  auto a = menu::parse_accelerator(text);
  if (!a) return false;
  guint key = gdk_keyval_from_name(a->key.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return false;
  int mods = (a->ctrl ? GDK_CONTROL_MASK : 0) | (a->shift ? GDK_SHIFT_MASK : 0) | (a->alt ? GDK_MOD1_MASK : 0);
  gtk_widget_add_accelerator(item, "activate", group, key, static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE);
  return true;
}

// Builds one menu level; the first problem is returned as a text.
std::string fill(GtkWidget* gmenu, const std::vector<menu::Node>& nodes, GtkAccelGroup* group, GtkWidget** about) {
  for (const auto& n : nodes) {
    if (n.role == menu::Role::HideOthers || n.role == menu::Role::ShowAll) continue;  // no such thing here
    GtkWidget* item = nullptr;
    if (n.kind == menu::Kind::Separator) {
      item = gtk_separator_menu_item_new();
    } else {
      const std::string label = n.label.empty() ? platform_label(n.role) : n.label;
      item = gtk_menu_item_new_with_label(label.c_str());
      gtk_widget_set_sensitive(item, n.enabled);
      if (n.kind == menu::Kind::Submenu) {
        GtkWidget* sub = gtk_menu_new();
        if (auto err = fill(sub, n.children, group, about); !err.empty()) {
          gtk_widget_destroy(sub);
          gtk_widget_destroy(item);
          return err;
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      } else if (n.role != menu::Role::None) {
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer role) {
                           perform(static_cast<menu::Role>(GPOINTER_TO_INT(role)));
                         }),
                         GINT_TO_POINTER(static_cast<int>(n.role)));
        if (n.role == menu::Role::Quit) add_accelerator(item, group, "Ctrl+Q");
        if (n.role == menu::Role::About) *about = item;
      } else {
        g_object_set_data_full(G_OBJECT(item), "velmar-id", g_strdup(n.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer) {
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(it), "velmar-id"));
                           if (id) on_menu_event(id);
                         }),
                         nullptr);
        if (!n.accelerator.empty() && !add_accelerator(item, group, n.accelerator)) {
          gtk_widget_destroy(item);
          return "invalid accelerator " + n.accelerator + " for " + n.id;
        }
      }
    }
    // Items must count as shown for their accelerators to fire; the menus
    // that hold them are never popped up.
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(gmenu), item);
  }
  return {};
}

std::expected<void, std::string> install(const menu::Menu& m) {
  auto& st = state();
  if (!st.window) return std::unexpected(std::string("window not found"));
  Installed next;
  next.group = gtk_accel_group_new();
  for (const auto& top : m.menus) {
    GtkWidget* gmenu = gtk_menu_new();
    next.menus.push_back(gmenu);
    if (auto err = fill(gmenu, top.children, next.group, &next.about_item); !err.empty()) {
      for (auto* w : next.menus) gtk_widget_destroy(w);
      g_object_unref(next.group);
      return std::unexpected(err);
    }
  }
  auto& cur = installed();
  // The old items go before their accelerator group: each item's label
  // watches the group and lets go of it when destroyed, which it cannot
  // do once the group is freed.
  for (auto* w : cur.menus) gtk_widget_destroy(w);
  if (cur.group) {
    gtk_window_remove_accel_group(GTK_WINDOW(st.window), cur.group);
    g_object_unref(cur.group);
  }
  cur = next;
  gtk_window_add_accel_group(GTK_WINDOW(st.window), cur.group);
  return {};
}

}  // namespace

void install_menu() {
  menu::set_installer(install);
  if (auto r = menu::update_recent_menu({}); !r) {
    applog::log("build failed: " + r.error());
    throw std::runtime_error(r.error());
  }
}

void activate_about_item() {
  if (auto* item = installed().about_item) gtk_menu_item_activate(GTK_MENU_ITEM(item));
}

namespace {
void find_items(GtkWidget* gmenu, const std::string& id, std::vector<GtkWidget*>& out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(gmenu));
  for (GList* l = children; l; l = l->next) {
    auto* item = static_cast<GtkWidget*>(l->data);
    if (!GTK_IS_MENU_ITEM(item)) continue;
    const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmar-id"));
    if (own && id == own) out.push_back(item);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) find_items(sub, id, out);
  }
  g_list_free(children);
}
}  // namespace

json menu_items(const std::string& id, std::optional<std::size_t> activate) {
  std::vector<GtkWidget*> found;
  for (auto* m : installed().menus) find_items(m, id, found);
  json out = json::array();
  for (auto* item : found)
    out.push_back({{"label", gtk_menu_item_get_label(GTK_MENU_ITEM(item))},
                   {"enabled", gtk_widget_is_sensitive(item) != FALSE}});
  // As a click would: a disabled item does nothing.
  if (activate && *activate < found.size() && gtk_widget_is_sensitive(found[*activate]))
    gtk_menu_item_activate(GTK_MENU_ITEM(found[*activate]));
  return out;
}

}  // namespace shell::detail
