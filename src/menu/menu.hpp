#pragma once
// The application menu as a model: its menus, items, ids, labels and
// accelerators, Open Recent built from the web UI's recent albums, and the
// version the About panel shows. The window is undecorated and the page
// draws its own menu, so the platform layer does not draw this tree: it
// binds the accelerators to the window and performs the standard items.
// A click on an item with an id is routed to "menu-cmd" or "zoom-cmd"
// (lib::route_menu_id).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace menu {

// Items the platform performs itself.
enum class Role { None, About, Hide, HideOthers, ShowAll, Quit, Cut, Copy, Paste, SelectAll };

enum class Kind { Item, Separator, Submenu };

struct Node {
  Kind kind = Kind::Item;
  std::string id = {};           // own items and submenus; empty for standard items and separators
  std::string label = {};        // empty: the platform's own label
  std::string accelerator = {};  // "CmdOrCtrl+Shift+S"; empty: none (standard items: the platform's)
  bool enabled = true;
  Role role = Role::None;
  std::vector<Node> children = {};  // of a submenu
};

// Metadata of the About panel: the application's name and the display
// version; the separate build-version field stays empty.
struct About {
  std::string name;
  std::string version;
  std::string build_version;
};

struct Menu {
  // The top-level menus in order: the application menu, File, Edit, View.
  std::vector<Node> menus;
  About about;
};

// (path, label) pairs, in the order the web UI sends them.
using Recents = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kAppMenuTitle = "Pagemora 2";
inline constexpr const char* kAboutLabel = "Giới thiệu Velmar Design Album";
inline constexpr const char* kAboutName = "Velmar Design Album";
inline constexpr const char* kQuitLabel = "Quit Pagemora 2";
inline constexpr const char* kRecentPrefix = "recent:";
inline constexpr const char* kRecentNone = "recent_none";

// The whole tree for `recents`.
Menu build_menu(const Recents& recents);

// Makes a menu the application's menu; the platform layer installs it.
using Installer = std::function<std::expected<void, std::string>(const Menu&)>;
void set_installer(Installer installer);

// Body of `update_recent_menu`: builds the whole menu for `recents` and
// hands it to the installer. A failure leaves the old menu and answers the
// platform's text. Without an installer (no window) the menu is kept only.
std::expected<void, std::string> update_recent_menu(const Recents& recents);

// The menu installed last, if any.
std::optional<Menu> current_menu();

// "1.2 (bản dựng 0.169.56)" for this edition; the version alone when the
// version has no label.
std::string display_version(std::string_view version);
std::string display_version();

// An accelerator text read into its parts: "CmdOrCtrl" (or "Ctrl"), "Shift"
// and "Alt" modifiers, and one key. `key` is the key's name as the X key
// symbols spell it ("n", "equal", "minus", "0"). Nothing for a text that is
// not one modifier list and one key.
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};
std::optional<Accelerator> parse_accelerator(std::string_view text);

// Every own item (with an id) of the tree, depth first.
std::vector<const Node*> items(const Menu& m);

}  // namespace menu
