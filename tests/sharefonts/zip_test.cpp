#include "sharefonts/zip.hpp"

#include <gtest/gtest.h>

#include "support/zip_writer.hpp"

namespace {

using testsupport::make_zip;
using testsupport::ZipItem;
using testsupport::ZipSpec;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

ZipItem item(const std::string& name, const std::string& data = "font data", bool deflate = true) {
  ZipItem i;
  i.name = name;
  i.data = bytes(data);
  i.deflate = deflate;
  return i;
}

std::vector<std::string> names(const std::vector<sharefonts::ZipEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.name);
  return out;
}

std::vector<std::string> read_names(const ZipSpec& spec) { return names(sharefonts::zip_fonts(make_zip(spec))); }

TEST(Zip, KeepsOnlyFontFilesByBaseName) {
  ZipSpec spec;
  spec.items = {item("Font/Font-Regular.ttf", "regular"), item("__MACOSX/Font/._Font-Regular.ttf"),
                item("Font/readme.txt"), item("Font/Font-Bold.OTF", "bold", false), item("Font/.hidden.ttf"),
                item("Font\\Win\\Back.ttf"), item("ttf"), item("fonts/"), item("a.woff")};
  auto r = sharefonts::zip_fonts(make_zip(spec));
  EXPECT_EQ(names(r), (std::vector<std::string>{"Font-Regular.ttf", "Font-Bold.OTF", "Back.ttf", "ttf"}));
  EXPECT_EQ(r[0].data, bytes("regular"));
  EXPECT_EQ(r[1].data, bytes("bold"));
}

TEST(Zip, DamagedOrUnsupportedEntriesAreSkipped) {
  auto with = [](ZipItem i, auto change) {
    change(i);
    return i;
  };
  ZipSpec spec;
  spec.items = {
      item("ok1.ttf"),
      with(item("encrypted.ttf"), [](ZipItem& i) { i.flags = 1; }),
      with(item("bzip2.ttf"), [](ZipItem& i) { i.method = 12; }),
      with(item("bad-crc.ttf"), [](ZipItem& i) { i.crc = 1234; }),
      with(item("bad-local.ttf"), [](ZipItem& i) { i.bad_local_signature = true; }),
      with(item("stored-sizes-differ.ttf", "abcdef", false), [](ZipItem& i) { i.usize = 3; }),
      with(item("stored-runs-past-end.ttf", "abcdef", false),
           [](ZipItem& i) {
             i.csize = 60000;
             i.usize = 60000;
           }),
      with(item("deflate-truncated.ttf", std::string(5000, 'q')), [](ZipItem& i) { i.csize = 3; }),
      with(item("huge-field.ttf"), [](ZipItem& i) { i.usize = 20971521; }),
      with(item("huge-compressed.ttf"), [](ZipItem& i) { i.csize = 41943041; }),
      item("ok2.otf", "", false),
  };
  EXPECT_EQ(read_names(spec), (std::vector<std::string>{"ok1.ttf", "ok2.otf"}));
}

TEST(Zip, DeflateOutputIsCappedPerEntry) {
  ZipItem exact = item("exact.ttf");
  exact.data.assign(20971520, 0);
  ZipItem over = item("over.ttf");
  over.data.assign(20971521, 0);
  over.usize = 100;  // a lying size field does not lift the cap
  ZipSpec spec;
  spec.items = {over, exact};
  auto r = sharefonts::zip_fonts(make_zip(spec));
  ASSERT_EQ(names(r), std::vector<std::string>{"exact.ttf"});
  EXPECT_EQ(r[0].data.size(), 20971520u);
}

TEST(Zip, TotalOutputIsCapped) {
  ZipSpec spec;
  for (int i = 0; i < 8; ++i) {
    ZipItem it = item("f" + std::to_string(i) + ".ttf");
    it.data.assign(20 << 20, std::uint8_t(i));
    spec.items.push_back(it);
  }
  EXPECT_EQ(sharefonts::zip_fonts(make_zip(spec)).size(), 6u);  // 6 x 20 MiB fit in 128 MiB, the 7th does not
}

TEST(Zip, AtMostTwentyFourFilesInDirectoryOrder) {
  ZipSpec spec;
  for (int i = 0; i < 30; ++i) spec.items.push_back(item("f" + std::to_string(i) + ".ttf"));
  auto r = read_names(spec);
  ASSERT_EQ(r.size(), 24u);
  EXPECT_EQ(r.front(), "f0.ttf");
  EXPECT_EQ(r.back(), "f23.ttf");
}

TEST(Zip, EndRecordWithinTheReachOfAComment) {
  ZipSpec spec;
  spec.items = {item("a.ttf")};
  spec.comment_size = 65535;
  EXPECT_EQ(read_names(spec).size(), 1u);
  // A record further back than the longest comment is not found.
  auto far = make_zip(spec);
  far.insert(far.end(), 1, ' ');
  EXPECT_TRUE(sharefonts::zip_fonts(far).empty());
}

TEST(Zip, DamagedDirectoryEndsTheWalk) {
  ZipSpec spec;
  for (int i = 0; i < 5; ++i) spec.items.push_back(item("f" + std::to_string(i) + ".ttf"));
  spec.items[3].bad_central_signature = true;
  EXPECT_EQ(read_names(spec), (std::vector<std::string>{"f0.ttf", "f1.ttf", "f2.ttf"}));
}

TEST(Zip, ShortOrForeignInput) {
  EXPECT_TRUE(sharefonts::zip_fonts({}).empty());
  EXPECT_TRUE(sharefonts::zip_fonts(bytes("PK\x05\x06")).empty());
  EXPECT_TRUE(sharefonts::zip_fonts(std::vector<std::uint8_t>(100, 0x50)).empty());
  // An end record that points past the input.
  std::vector<std::uint8_t> eocd = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
  EXPECT_TRUE(sharefonts::zip_fonts(eocd).empty());
  // No entries.
  EXPECT_TRUE(sharefonts::zip_fonts(make_zip({})).empty());
}

}  // namespace
