/*
 * Checks lib's start line, menu id routing and exit lines, kho's percent decoding, and the
 * start-up sweep of leftover files. The text checks run over tables of input and expected output,
 * with an environment guard where the title variable matters. The sweep test is the only one that
 * works on disk: it lays out files in a temporary data folder, runs the recovery once and then
 * asks of each file whether it is still there.
 */
#include "lib/run.hpp"

#include <gtest/gtest.h>

#include "kho/kho.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

TEST(Run, StartLine) {
  struct Case {
    const char* title;
    std::vector<std::string> args;
    const char* want;
  };
  // An unset title and one of blanks both count as no title, so neither adds the suffix. A real
  // title adds it whatever its text, and the title itself is not printed. Arguments are quoted and
  // escaped one by one: a tab comes out as the two characters \t.
  const Case cases[] = {
      {nullptr, {}, "start v0.169.56 args []"},
      {"   ", {}, "start v0.169.56 args []"},
      {" [T1] Album ", {"/a/b.album"}, "start v0.169.56 args [\"/a/b.album\"] (bản thử)"},
      {"T1", {"x y", "q\"\\"}, "start v0.169.56 args [\"x y\", \"q\\\"\\\\\"] (bản thử)"},
      {nullptr, {"tab\tnl\n"}, "start v0.169.56 args [\"tab\\tnl\\n\"]"},
  };
  for (const auto& c : cases) {
    testsupport::EnvGuard env;
    if (c.title) env.set("VELMAR_TEST_TITLE", c.title);
    else env.unset("VELMAR_TEST_TITLE");
    EXPECT_EQ(lib::start_line(c.args), c.want);
  }
}

TEST(Run, MenuRouting) {
  using lib::MenuEvent;
  struct Case {
    const char* id;
    MenuEvent want;
  };
  // Routing goes by prefix including its separator, and letter case counts. "app_" has nothing
  // after the prefix and still routes, while "zoomer" and "file" lack the separator and give None.
  const Case cases[] = {
      {"zoom_fit", MenuEvent::ZoomCmd}, {"file_save", MenuEvent::MenuCmd}, {"recent:/a/b.album", MenuEvent::MenuCmd},
      {"recent:", MenuEvent::MenuCmd},  {"app_undo", MenuEvent::MenuCmd},  {"app_", MenuEvent::MenuCmd},
      {"zoomer", MenuEvent::None},      {"Zoom_fit", MenuEvent::None},     {"about", MenuEvent::None},
      {"", MenuEvent::None},            {"file", MenuEvent::None},
  };
  for (const auto& c : cases) EXPECT_EQ(lib::route_menu_id(c.id), c.want) << c.id;
  EXPECT_STREQ(lib::menu_event_name(MenuEvent::ZoomCmd), "zoom-cmd");
  EXPECT_STREQ(lib::menu_event_name(MenuEvent::MenuCmd), "menu-cmd");
}

TEST(Run, ExitLines) {
  EXPECT_EQ(lib::exit_requested_line(std::nullopt), "exit requested code=None");
  EXPECT_EQ(lib::exit_requested_line(0), "exit requested code=Some(0)");
}

TEST(Kho, PercentDecode) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A percent sign without two hex digits after it stays as it is, so "%zz%4" passes through
  // unchanged.
  const Case cases[] = {
      {"%2Fhome%2Fa%20b%2Fidx%2Fx.json", "/home/a b/idx/x.json"},
      {"%2fa%2Fb", "/a/b"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%C3%A1nh", "\xC3\xA1nh"},
      {"bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"%E1%BA", "\xEF\xBF\xBD"},  // a broken-off sequence becomes one replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(kho::percent_decode(c.in), c.want) << c.in;
}

TEST(Kho, ServeAnswersNothingYet) { EXPECT_FALSE(kho::serve("kho3/layout/idx/a.json").has_value()); }

// What a killed process left, wherever it lies: start-up removes the
// system's own leftovers of writers no longer running and nothing else.
TEST(Run, StartUpSweepsWhatAKilledRunLeft) {
  testsupport::TestDataDir env;
  const std::filesystem::path data = env.path(), exports = env.path() / "Documents/Export 1";
  const std::string dead = std::to_string(testsupport::dead_pid());
  std::filesystem::create_directories(data / "updates");
  std::filesystem::create_directories(data / "export-temps");
  std::filesystem::create_directories(exports);
  struct Left {
    std::filesystem::path path;
    bool gone;
  };
  const std::string pdf = ".velmar." + dead + "-4.part";
  // A leftover carries the marker .velmar. and then process number, dash and counter. Process 1 is
  // always running, so its file must stay. "Budget.2023-2024.tmp" has the same digits and ending
  // but no marker, and stays too.
  const Left left[] = {
      {data / ("." + std::string("pagemora2.recents") + ".velmar." + dead + "-0.tmp"), true},
      {data / "updates" / (".velmar_0.170.1_amd64.deb.velmar." + dead + "-1.part"), true},
      {data / "updates" / ".velmar_0.170.1_amd64.deb.velmar.1-1.part", false},  // a running window's
      {exports / pdf, true},
      {data / "export-temps" / pdf, true},
      {exports / "Budget.2023-2024.tmp", false},
      {data / "updates" / "notes.2023-2024.part", false},
  };
  for (const auto& l : left) {
    // The entry in export-temps holds the full path of the part file in the export folder; the
    // others hold filler.
    if (l.path.parent_path() == data / "export-temps") testsupport::write_text(l.path, (exports / pdf).string());
    else testsupport::write_text(l.path, "left");
    // The files that must survive are aged as well, so it is their name or process number that
    // keeps them.
    testsupport::make_old(l.path);
  }
  lib::recover_and_sweep({data});
  for (const auto& l : left) EXPECT_EQ(std::filesystem::exists(l.path), !l.gone) << l.path;
}
