// The paths of the last drop, as `drag_paths` answers them.
#include "lib/dragpaths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

TEST(DragPaths, TheLastDropsRegularFilesWithTheirSizes) {
  // With no drop yet there is nothing.
  auto none = testsupport::call_command("drag_paths", nlohmann::json::object());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nlohmann::json::array());

  testsupport::TempDir dir;
  const fs::path a = dir.path() / "ảnh 1.jpg", b = dir.path() / "b.png", gone = dir.path() / "gone.jpg";
  std::ofstream(a) << "12345";
  std::ofstream(b) << "xy";
  std::ofstream(gone) << "z";
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(b, dir.path() / "link.png");
  dragpaths::set_dropped({(dir.path() / "folder").string(), a.string(), gone.string(), "/dev/null",
                          (dir.path() / "link.png").string(), b.string()});
  fs::remove(gone);  // deleted before the page asks
  auto r = testsupport::call_command("drag_paths", nlohmann::json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), nlohmann::ordered_json::array({{{"path", a.string()}, {"size", 5}},
                                                      {{"path", (dir.path() / "link.png").string()}, {"size", 2}},
                                                      {{"path", b.string()}, {"size", 2}}})
                           .dump());
  // A later drop replaces the list; one without files empties it.
  dragpaths::set_dropped({b.string()});
  EXPECT_EQ(dragpaths::drag_paths(), (std::vector<dragpaths::DragItem>{{b.string(), 2}}));
  dragpaths::set_dropped({});
  EXPECT_EQ(dragpaths::drag_paths(), std::vector<dragpaths::DragItem>{});
}

}  // namespace
