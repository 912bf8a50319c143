/*
 * Builds the application menu as a tree of plain values, keeps the last tree that was installed,
 * and turns version and accelerator texts into the forms shown and bound. A change in the recent
 * list rebuilds the whole tree; it then goes to the installer and, if accepted, into the shared
 * state that current_menu copies from. One mutex guards that state, while building, parsing and
 * walking touch no shared data. An installer has to be set before an update for that update to
 * reach the platform, since setting one does not replay the stored menu.
 */
#include "menu/menu.hpp"

#include <charconv>
#include <cstdint>
#include <mutex>

#include "lib/manifest.hpp"

namespace menu {

namespace {

// MENU: the installer of the platform layer and the menu it holds. Touched
// on the UI thread; the lock only keeps tests and stray callers honest.
struct State {
  // Guards both fields below and stays locked while the installer runs. It is not recursive, so an
  // installer must not call back into set_installer, update_recent_menu or current_menu.
  std::mutex mu;
  Installer installer;
  std::optional<Menu> current;
};

State& state() {
  static State s;
  return s;
}

Node item(std::string id, std::string label, std::string accelerator = {}) {
  return {.kind = Kind::Item, .id = std::move(id), .label = std::move(label), .accelerator = std::move(accelerator)};
}

Node standard(Role role, std::string label = {}) { return {.kind = Kind::Item, .label = std::move(label), .role = role}; }

Node separator() { return {.kind = Kind::Separator}; }

Node submenu(std::string id, std::string label, std::vector<Node> children) {
  return {.kind = Kind::Submenu, .id = std::move(id), .label = std::move(label), .children = std::move(children)};
}

Node open_recent(const Recents& recents) {
  std::vector<Node> entries;
  for (const auto& [path, label] : recents) entries.push_back(item(kRecentPrefix + path, label));
  // With no recents the submenu still gets one entry. It has an id, so items() lists it although
  // it is disabled.
  if (entries.empty()) {
    Node none = item(kRecentNone, "(Empty)");
    none.enabled = false;
    entries.push_back(std::move(none));
  }
  return submenu("recent_menu", "Open Recent", std::move(entries));
}

// Digits only, over the whole text: "49" gives 49, while "", "4a", "-4" and a value past 64 bits
// give nothing.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Menu build_menu(const Recents& recents) {
  Menu m;
  m.menus.push_back(submenu("", kAppMenuTitle,
                            {standard(Role::About, kAboutLabel), separator(), standard(Role::Hide),
                             standard(Role::HideOthers), standard(Role::ShowAll), separator(),
                             standard(Role::Quit, kQuitLabel)}));
  m.menus.push_back(submenu("", "File",
                            {item("file_new", "New Project…", "CmdOrCtrl+N"),
                             item("file_open", "Open Project…", "CmdOrCtrl+O"), open_recent(recents), separator(),
                             item("file_save", "Save", "CmdOrCtrl+S"),
                             item("file_save_as", "Save as Copy…", "CmdOrCtrl+Shift+S")}));
  m.menus.push_back(submenu("", "Edit",
                            {item("app_undo", "Undo", "CmdOrCtrl+Z"), item("app_redo", "Redo", "CmdOrCtrl+Shift+Z"),
                             separator(), standard(Role::Cut), standard(Role::Copy), standard(Role::Paste),
                             standard(Role::SelectAll)}));
  m.menus.push_back(submenu("", "View",
                            {item("zoom_in", "Zoom In", "CmdOrCtrl+="), item("zoom_out", "Zoom Out", "CmdOrCtrl+-"),
                             item("zoom_fit", "Fit to View", "CmdOrCtrl+0"),
                             item("zoom_100", "Actual Print Size (100%)", "CmdOrCtrl+1")}));
  m.about = About{kAboutName, display_version(), ""};
  return m;
}

void set_installer(Installer installer) {
  auto& s = state();
  std::lock_guard lk(s.mu);
  s.installer = std::move(installer);
}

std::expected<void, std::string> update_recent_menu(const Recents& recents) {
  Menu m = build_menu(recents);
  auto& s = state();
  std::lock_guard lk(s.mu);
  if (s.installer) {
    if (auto r = s.installer(m); !r) return r;
  }
  s.current = std::move(m);
  return {};
}

std::optional<Menu> current_menu() {
  auto& s = state();
  std::lock_guard lk(s.mu);
  return s.current;
}

std::string display_version(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // Empty parts are kept, so "0.169." still splits into three and is turned down later by
  // number().
  for (;;) {
    auto dot = version.find('.', at);
    parts.push_back(version.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  const char* label = nullptr;
  if (parts.size() == 3 && number(parts[0])) {
    auto minor = number(parts[1]);
    auto patch = number(parts[2]);
    if (minor && patch) {
      // 0.169.56 gets "1.2" and 0.169.48 gets "1.0"; 0.167.9 gets no label and is shown as it is.
      // The first part must be a number, but its value is not compared.
      if (*minor >= 170 || (*minor == 169 && *patch >= 49)) label = "1.2";
      else if (*minor == 169 || *minor == 168) label = "1.0";
    }
  }
  if (!label) return std::string(version);
  return std::string(label) + " (bản dựng " + std::string(version) + ")";
}

std::string display_version() { return display_version(lib::kVersion); }

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  // The key is what follows the last "+", or "+" itself after a "+".
  std::string_view key, mods;
  // "Ctrl++" has to be caught first: splitting at its last plus would leave an empty key. Here it
  // gives key "+" and modifiers "Ctrl".
  if (text.size() >= 2 && text.ends_with("++")) {
    key = "+";
    mods = text.substr(0, text.size() - 2);
  } else if (auto plus = text.rfind('+'); plus != std::string_view::npos) {
    key = text.substr(plus + 1);
    mods = text.substr(0, plus);
  } else {
    key = text;
  }
  Accelerator a;
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"=", "equal"}, {"-", "minus"}, {"+", "plus"}, {",", "comma"}, {".", "period"}, {"/", "slash"}};
  for (auto [k, name] : names)
    if (key == k) a.key = name;
  if (a.key.empty()) {
    const bool letter = key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z'));
    const bool digit = key.size() == 1 && key[0] >= '0' && key[0] <= '9';
    // Setting bit 0x20 turns an ASCII capital into its small letter, 'N' (0x4e) into 'n' (0x6e),
    // and leaves small letters alone.
    if (letter) a.key = static_cast<char>(key[0] | 0x20);
    else if (digit) a.key = key;
    else return std::nullopt;
  }
  while (!mods.empty()) {
    auto plus = mods.find('+');
    std::string_view mod = mods.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control") a.ctrl = true;
    else if (mod == "Shift") a.shift = true;
    else if (mod == "Alt" || mod == "Option") a.alt = true;
    else return std::nullopt;
    // Leaving here matters: npos + 1 wraps to 0, so nothing would be removed and the loop would
    // not end.
    if (plus == std::string_view::npos) break;
    mods.remove_prefix(plus + 1);
    if (mods.empty()) return std::nullopt;  // "Ctrl++x"
  }
  return a;
}

namespace {
// Standard items have no id and are left out; submenus with an id, such as recent_menu, are walked
// but not listed.
void collect(const Node& n, std::vector<const Node*>& out) {
  if (n.kind == Kind::Item && !n.id.empty()) out.push_back(&n);
  for (const auto& c : n.children) collect(c, out);
}
}  // namespace

// The pointers lead into m, so they hold only while m lives and its vectors are unchanged; a
// temporary menu would leave them dangling.
std::vector<const Node*> items(const Menu& m) {
  std::vector<const Node*> out;
  for (const auto& top : m.menus) collect(top, out);
  return out;
}

}  // namespace menu
