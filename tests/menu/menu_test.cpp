// The application menu model: the tree with its ids, labels and
// accelerators, Open Recent, the display version, accelerator texts, and
// the command that rebuilds the menu.
#include "menu/menu.hpp"

#include <gtest/gtest.h>

#include "lib/run.hpp"
#include "support/dispatch_call.hpp"

namespace {

using menu::Kind;
using menu::Node;
using menu::Role;

// One line per entry: id or role, label, accelerator, enabled flag.
std::vector<std::string> lines(const std::vector<Node>& nodes) {
  // Turns the nodes of one level into text, without going down into submenus, so a whole level can
  // be compared as a list and a mismatch prints readably.
  std::vector<std::string> out;
  for (const auto& n : nodes) {
    if (n.kind == Kind::Separator) {
      out.push_back("---");
      continue;
    }
    // A role wins over the id. Entries with a role appear by the number of their enum value, the
    // rest by the id that is sent to the page.
    std::string head = n.role != Role::None ? "role" + std::to_string(static_cast<int>(n.role)) : n.id;
    // The flags follow in a fixed order, disabled before submenu, and an enabled plain item has
    // neither. An absent accelerator still leaves its column, hence the trailing " | " in the
    // expected texts.
    out.push_back(head + " | " + n.label + " | " + n.accelerator + (n.enabled ? "" : " | disabled") +
                  (n.kind == Kind::Submenu ? " | submenu" : ""));
  }
  return out;
}

// Finds Open Recent by position: second menu, third entry. The at calls throw if the tree gets
// shorter, but an entry put in front of it makes this return the wrong node. The result refers
// into m, which must outlive it.
const Node& recent_menu(const menu::Menu& m) { return m.menus.at(1).children.at(2); }

TEST(Menu, TreeWithIdsLabelsAndAccelerators) {
  auto m = menu::build_menu({});
  // The indexes 0 to 3 below depend on this count, so the test stops here if it is wrong.
  ASSERT_EQ(m.menus.size(), 4u);
  std::vector<std::string> titles;
  for (const auto& t : m.menus) titles.push_back(t.label);
  EXPECT_EQ(titles, (std::vector<std::string>{"Pagemora 2", "File", "Edit", "View"}));
  // Builds the same prefix as lines() from the enum itself, so renumbering the roles does not
  // upset the expected texts.
  auto role = [](Role r) { return "role" + std::to_string(static_cast<int>(r)); };
  EXPECT_EQ(lines(m.menus[0].children),
            (std::vector<std::string>{role(Role::About) + " | Giới thiệu Velmar Design Album | ", "---",
                                      role(Role::Hide) + " |  | ", role(Role::HideOthers) + " |  | ",
                                      role(Role::ShowAll) + " |  | ", "---",
                                      role(Role::Quit) + " | Quit Pagemora 2 | "}));
  EXPECT_EQ(lines(m.menus[1].children),
            (std::vector<std::string>{"file_new | New Project… | CmdOrCtrl+N", "file_open | Open Project… | CmdOrCtrl+O",
                                      "recent_menu | Open Recent |  | submenu", "---", "file_save | Save | CmdOrCtrl+S",
                                      "file_save_as | Save as Copy… | CmdOrCtrl+Shift+S"}));
  // Roles such as Cut and Copy carry no label or accelerator of their own in the model, unlike
  // About and Quit, which have a label.
  EXPECT_EQ(lines(m.menus[2].children),
            (std::vector<std::string>{"app_undo | Undo | CmdOrCtrl+Z", "app_redo | Redo | CmdOrCtrl+Shift+Z", "---",
                                      role(Role::Cut) + " |  | ", role(Role::Copy) + " |  | ",
                                      role(Role::Paste) + " |  | ", role(Role::SelectAll) + " |  | "}));
  EXPECT_EQ(lines(m.menus[3].children),
            (std::vector<std::string>{"zoom_in | Zoom In | CmdOrCtrl+=", "zoom_out | Zoom Out | CmdOrCtrl+-",
                                      "zoom_fit | Fit to View | CmdOrCtrl+0",
                                      "zoom_100 | Actual Print Size (100%) | CmdOrCtrl+1"}));
  // The labels end with the one character "…", not three dots.
  EXPECT_EQ(m.menus[1].children[0].label.substr(m.menus[1].children[0].label.size() - 3), "\u2026");
  // Every own item reaches the page through one of the two events.
  for (const auto* n : menu::items(m))
    if (n->id != "recent_none") {
      // recent_none is left out because it is the disabled placeholder and cannot be chosen. An
      // item added to the tree with an unknown id prefix fails here.
      EXPECT_NE(lib::route_menu_id(n->id), lib::MenuEvent::None) << n->id;
    }
  EXPECT_EQ(m.about.name, "Velmar Design Album");
  EXPECT_EQ(m.about.version, "1.2 (bản dựng 0.169.56)");
  // The build number is already inside the version text, and the separate field stays empty.
  EXPECT_EQ(m.about.build_version, "");
}

TEST(Menu, OpenRecent) {
  struct Case {
    const char* name;
    menu::Recents recents;
    std::vector<std::string> want;
  };
  // The id is "recent:" plus the path, untouched: blanks, "&", accents and backslashes go in as
  // they are. Ids are therefore not unique when a path is listed twice; the entries then differ
  // only by label.
  const Case cases[] = {
      {"an empty list gives one disabled (Empty) entry", {}, {"recent_none | (Empty) |  | disabled"}},
      {"paths with blanks and non-ASCII letters are kept exactly",
       {{"/home/u/Ảnh cưới/An & Bình.album", "An & Bình"}, {"/a/b\\c.album", "b\\c"}},
       {"recent:/home/u/Ảnh cưới/An & Bình.album | An & Bình | ", "recent:/a/b\\c.album | b\\c | "}},
      {"two pairs with the same path give two entries with the same id",
       {{"/x/a.album", "a"}, {"/x/a.album", "a copy"}},
       {"recent:/x/a.album | a | ", "recent:/x/a.album | a copy | "}},
  };
  for (const auto& c : cases) {
    auto m = menu::build_menu(c.recents);
    EXPECT_EQ(lines(recent_menu(m).children), c.want) << c.name;
    for (const auto& n : recent_menu(m).children)
      if (n.enabled) {
        // The page must get each real entry as a menu command. The disabled (Empty) entry is
        // skipped.
        EXPECT_EQ(lib::route_menu_id(n.id), lib::MenuEvent::MenuCmd) << n.id;
      }
  }
}

TEST(Menu, DisplayVersion) {
  // The number shown depends on the build: from 0.169.49 on it is 1.2, and from 0.168.0 up to
  // 0.169.48 it is 1.0. The comparison runs field by field from the left, so 0.170.0 counts as
  // later than 0.169.49 although its last field is smaller. Older builds, and texts that are not
  // exactly three plain numbers, come back unchanged: "0.167.9", "0.169.x" and the empty text show
  // as themselves.
  struct Case {
    const char* version;
    const char* shown;
  };
  for (auto c : {Case{"0.169.56", "1.2 (bản dựng 0.169.56)"}, Case{"0.169.49", "1.2 (bản dựng 0.169.49)"},
                 Case{"0.169.48", "1.0 (bản dựng 0.169.48)"}, Case{"0.170.0", "1.2 (bản dựng 0.170.0)"},
                 Case{"2.300.1", "1.2 (bản dựng 2.300.1)"}, Case{"0.168.0", "1.0 (bản dựng 0.168.0)"},
                 Case{"0.167.9", "0.167.9"}, Case{"0.169", "0.169"}, Case{"0.169.56.1", "0.169.56.1"},
                 Case{"0.169.x", "0.169.x"}, Case{"0.169.-1", "0.169.-1"}, Case{"0..56", "0..56"}, Case{"", ""}})
    EXPECT_EQ(menu::display_version(c.version), c.shown) << c.version;
  // Without an argument the program's own version is used, so this text changes with each release,
  // as do the About text and the start line.
  EXPECT_EQ(menu::display_version(), "1.2 (bản dựng 0.169.56)");
}

TEST(Menu, AcceleratorTexts) {
  using A = menu::Accelerator;
  struct Case {
    const char* text;
    // The flags stand for Ctrl (also written CmdOrCtrl), Shift and Alt in that order, followed by
    // the key name. No value means that the text cannot be bound.
    std::optional<A> want;
  };
  // A last "+" after the separator is the plus key, so "CmdOrCtrl++" is valid while "CmdOrCtrl+"
  // has no key. Letters are lowered and signs get names, such as "equal" for "=". Unknown
  // modifiers and keys of several characters like F12 are refused.
  const Case cases[] = {
      {"CmdOrCtrl+N", A{true, false, false, "n"}},     {"CmdOrCtrl+Shift+S", A{true, true, false, "s"}},
      {"CmdOrCtrl+=", A{true, false, false, "equal"}}, {"CmdOrCtrl+-", A{true, false, false, "minus"}},
      {"CmdOrCtrl+0", A{true, false, false, "0"}},     {"Ctrl+Alt+Shift+W", A{true, true, true, "w"}},
      {"CmdOrCtrl++", A{true, false, false, "plus"}},  {"Q", A{false, false, false, "q"}},
      {"", std::nullopt},                              {"CmdOrCtrl+", std::nullopt},
      {"Hyper+N", std::nullopt},                       {"CmdOrCtrl+F12", std::nullopt},
      {"Ctrl++N", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(menu::parse_accelerator(c.text), c.want) << c.text;
  // Every accelerator of the tree can be bound.
  auto m = menu::build_menu({});
  for (const auto* n : menu::items(m))
    if (!n->accelerator.empty()) {
      // A label column may be empty, but an accelerator that is present must parse, or the
      // shortcut shown in the menu could not be bound.
      EXPECT_TRUE(menu::parse_accelerator(n->accelerator)) << n->accelerator;
    }
}

TEST(Menu, RebuiltWholeThroughTheCommand) {
  std::vector<menu::Menu> installed;
  bool fail = false;
  // Stands in for the platform's menu. Its answer decides whether the command succeeds, and
  // installed collects only the menus it accepted, since the failure returns before the push.
  menu::set_installer([&](const menu::Menu& m) -> std::expected<void, std::string> {
    if (fail) return std::unexpected(std::string("no menu here"));
    installed.push_back(m);
    return {};
  });
  // The inner arrays are spelled out with json::array because the library reads a braced list of
  // pairs that start with a string as an object, not as an array of arrays.
  auto r = testsupport::call_command("update_recent_menu", {{"recents", nlohmann::json::array({nlohmann::json::array({"/a/Đà Lạt.album", "Đà Lạt"})})}});
  ASSERT_TRUE(r) << r.error();
  // Success carries no data, so the answer is JSON null.
  EXPECT_EQ(*r, nullptr);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(lines(recent_menu(installed[0]).children), (std::vector<std::string>{"recent:/a/Đà Lạt.album | Đà Lạt | "}));

  // A failure keeps the old menu and answers the platform's text.
  fail = true;
  r = testsupport::call_command("update_recent_menu", {{"recents", nlohmann::json::array()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no menu here");
  // The failed call asked for an empty list, yet the current menu still has the entry of the call
  // before it. A menu becomes current only once the installer took it.
  EXPECT_EQ(lines(recent_menu(*menu::current_menu()).children),
            (std::vector<std::string>{"recent:/a/Đà Lạt.album | Đà Lạt | "}));

  // The installer accepts again, so a call with bad arguments that got as far as installing would
  // raise the count checked at the end.
  fail = false;
  struct Bad {
    nlohmann::json args;
    const char* error;
  };
  // The first call leaves out the list; the second gives a pair with only a path. Both texts name
  // the argument and the command.
  for (const auto& b : {Bad{nlohmann::json::object(),
                            "invalid args `recents` for command `update_recent_menu`: missing field `recents`"},
                        Bad{{{"recents", nlohmann::json::array({nlohmann::json::array({"/a.album"})})}},
                            "invalid args `recents` for command `update_recent_menu`: invalid type: sequence, "
                            "expected a tuple of size 2"}}) {
    auto e = testsupport::call_command("update_recent_menu", b.args);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), b.error);
  }
  // Still the one menu of the first call: neither the failed installation nor the two refused
  // calls added any.
  EXPECT_EQ(installed.size(), 1u);
  // The installer refers to installed and fail, which end with this test, so it must be taken out
  // before they go.
  menu::set_installer(nullptr);
}

}  // namespace
