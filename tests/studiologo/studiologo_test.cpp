// Studio logos: saving, clearing, the index and its checks.
#include "studiologo/studiologo.hpp"

#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace studiologo {
namespace {

using testsupport::TempDir;

// The logo folder is only named here, not created, so a test can tell whether the code under test
// made it. Source images go to a separate temporary folder, which keeps them out of listings of
// the logo folder.
struct Env {
  testsupport::TestDataDir data;
  TempDir src;
  fs::path logos() const { return data.path() / "studio-logo"; }
  // Fills the file with one repeated byte, so saves of it are decided by name and size and not by
  // a picture that can be decoded.
  std::string file(const std::string& name, std::size_t size) const {
    std::vector<std::uint8_t> b(size, 0x89);
    EXPECT_TRUE(testsupport::write_bytes(src.file(name), b));
    return src.file(name);
  }
};

std::string text_of(const fs::path& p) {
  auto b = testsupport::read_bytes(p.string());
  return std::string(b.begin(), b.end());
}

TEST(StudioLogo, SaveStoresACopyAndTheIndex) {
  Env env;
  // The stamp is passed in, which makes the stored name predictable. "Logo.JPEG" becomes ".jpg":
  // the extension is matched without regard to case and normalised, and the original base name is
  // dropped.
  auto r = save_in(env.logos(), "dark", env.file("Logo.JPEG", 10), 1700000000123);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dark, (env.logos() / "logo-dark-1700000000123.jpg").string());
  EXPECT_FALSE(r->light);
  // Pins the exact text: two-space indent, an explicit null for the unset kind and no newline at
  // the end.
  EXPECT_EQ(text_of(env.logos() / "logos.json"), "{\n  \"dark\": \"logo-dark-1700000000123.jpg\",\n  \"light\": null\n}");
  // Saving the other kind has to merge with the index on disk, so the dark entry must survive.
  auto l = save_in(env.logos(), "light", env.file("l.png", 5), 1700000000999);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->light, (env.logos() / "logo-light-1700000000999.png").string());
  EXPECT_EQ(l->dark, r->dark);
  // No temporary file stays beside the index.
  EXPECT_EQ(testsupport::names_in(env.logos()), (std::set<std::string>{"logo-dark-1700000000123.jpg", "logo-light-1700000000999.png", "logos.json"}));
}

TEST(StudioLogo, Refusals) {
  Env env;
  struct Case {
    std::string kind;
    std::string src;
    const char* want;
  };
  // 40 * 1024 * 1024 + 1, one byte over the limit.
  const std::string big = env.file("big.png", 41943041);
  // "Dark" shows that the kind is case-sensitive. An empty file gets the same message as one that
  // is too large, and the missing file has a valid extension so that it gets as far as being read.
  for (const Case& c : {Case{"Dark", env.file("a.png", 3), "Loại logo không hợp lệ"},
                        Case{"dark", env.file("a.gif", 3), "Logo phải là ảnh PNG hoặc JPG"},
                        Case{"dark", env.file("noext", 3), "Logo phải là ảnh PNG hoặc JPG"},
                        Case{"dark", env.file("empty.png", 0), "Ảnh logo quá lớn (tối đa 40 MB)"},
                        Case{"dark", big, "Ảnh logo quá lớn (tối đa 40 MB)"},
                        Case{"dark", env.src.file("missing.png"),
                             "Không đọc được ảnh logo: No such file or directory"}}) {
    auto r = save_in(env.logos(), c.kind, c.src, 1);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error(), c.want) << c.src;
  }
  // A refused save must leave nothing behind, not even the folder.
  EXPECT_FALSE(fs::exists(env.logos()));
  // Exactly 40 MB is still accepted, so the limit is inclusive.
  EXPECT_TRUE(save_in(env.logos(), "dark", env.file("max.png", 41943040), 1));
}

TEST(StudioLogo, IndexEntriesMustNameFilesOfTheFolder) {
  Env env;
  fs::create_directories(env.logos());
  // "a..b.png" really exists, so its refusal below comes from the name and not from a missing
  // file.
  for (const char* n : {"ok.png", "a..b.png"}) ASSERT_TRUE(testsupport::write_bytes((env.logos() / n).string(), {1}));
  fs::create_directory(env.logos() / "dir.png");
  struct Case {
    const char* index;
    bool dark;
  };
  // A bad entry, or an index that is not JSON at all, reads as "no logo" while the call itself
  // still succeeds.
  for (Case c : {Case{R"({"dark":"ok.png"})", true}, Case{R"({"dark":"../ok.png"})", false},
                 Case{R"({"dark":"a..b.png"})", false}, Case{R"({"dark":"sub/ok.png"})", false},
                 Case{R"({"dark":"sub\\ok.png"})", false}, Case{R"({"dark":"missing.png"})", false},
                 Case{R"({"dark":"dir.png"})", false}, Case{R"({"dark":5})", false}, Case{"not json", false}}) {
    ASSERT_TRUE(testsupport::write_bytes((env.logos() / "logos.json").string(),
                                         std::vector<std::uint8_t>(c.index, c.index + std::strlen(c.index))));
    auto r = studio_logos();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dark.has_value(), c.dark) << c.index;
    EXPECT_FALSE(r->light);
  }
}

TEST(StudioLogo, ClearKeepsTheFileAndWritesOnlyAnExistingFolder) {
  Env env;
  auto none = studio_logo_clear("light");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->dark || none->light);
  EXPECT_FALSE(fs::exists(env.logos()));
  EXPECT_EQ(studio_logo_clear("x").error(), "Loại logo không hợp lệ");

  auto saved = studio_logo_save("dark", env.file("d.png", 4));
  ASSERT_TRUE(saved);
  // Clearing drops the index entry only; the stored image must remain on disk.
  auto cleared = studio_logo_clear("dark");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->dark);
  EXPECT_TRUE(fs::exists(*saved->dark));
  auto again = studio_logo_save("dark", env.file("d.png", 4));
  ASSERT_TRUE(again);
  EXPECT_NE(again->dark, saved->dark);  // a new stamp, a new file
}

TEST(StudioLogo, Commands) {
  Env env;
  auto r = testsupport::call_command("studio_logo_save", {{"kind", "light"}, {"src", env.file("l.png", 2)}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["dark"], nullptr);
  // The command takes its stamp itself, so only the start of the name can be checked.
  EXPECT_TRUE((*r)["light"].get<std::string>().starts_with((env.logos() / "logo-light-").string()));
  auto all = testsupport::call_command("studio_logos", nlohmann::json::object());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->dump(), r->dump());
}

}  // namespace
}  // namespace studiologo
