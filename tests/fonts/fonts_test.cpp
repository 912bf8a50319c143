/*
 * Builds small fonts in memory, stores them in temporary folders and checks what is read back:
 * names and letter coverage of one face, then a folder scan, then loading into data URIs. The scan
 * keeps state between calls in an index file, held in the scanned folder or, when that folder
 * cannot take it, in the cache folder. The order of writes and scans inside a test therefore
 * decides what the next scan answers. A few tests go through the command dispatcher instead, to
 * fix the JSON that callers receive.
 */
#include "fonts/fonts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fonts/face.hpp"
#include "base/base64.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/font_writer.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::CmapSubtable;
using testsupport::FontSpec;
using testsupport::make_font;
using testsupport::named_font;

// Missing parent folders are created, so tests can name nested paths directly. Writing to an
// existing path replaces its content, which the index tests use to change a font while the number
// of files stays the same.
void write(const fs::path& p, const std::vector<std::uint8_t>& b) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using testsupport::read_text;
using testsupport::write_text;

// The style is fixed to "Regular", so the PostScript name comes out as the family plus "-Regular",
// for example "Alpha-Regular". With `viet` false the font does not cover the Vietnamese letters.
std::vector<std::uint8_t> font(const std::string& family, bool viet = true) {
  return make_font(named_font(family, "Regular", viet));
}

// ---------------------------------------------------------------- names and coverage

struct NameCase {
  const char* what;
  // Order matters here: the records go into the font in this order, and the lookup takes the first
  // eligible one.
  std::vector<testsupport::NameRecord> names;
  std::string family;  // expected; "stem" for the file stem
  // Also "stem" when no eligible record with name ID 6 exists, independently of whether a family
  // name was found.
  std::string postscript;
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, FirstEligibleRecordInTableOrder) {
  testsupport::TempDir dir;
  FontSpec spec = named_font("X");
  spec.names = GetParam().names;
  // The file stem is the fallback for both names, so calling the file "stem" makes a fallback
  // visible in the expected values.
  const fs::path p = dir.path() / "stem.ttf";
  write(p, make_font(spec));
  auto meta = fonts::read_font_meta(p.string());
  ASSERT_TRUE(meta) << GetParam().what;
  EXPECT_EQ(meta->family, GetParam().family) << GetParam().what;
  EXPECT_EQ(meta->postscript, GetParam().postscript) << GetParam().what;
}

using testsupport::mac_name;
using testsupport::NameRecord;
using testsupport::unicode_name;
using testsupport::win_name;

// Name ID 1 is the family and 6 the PostScript name. Macintosh records are passed over, but an
// odd-length Windows record ends the search, so "Later" is not reached. In the surrogate case
// 0xD800 is followed by 0x0041, which is no low surrogate, so the name is rejected whole. The
// astral letter U+1D400 is stored as the valid pair D835 DC00 and must come back as one character.
INSTANTIATE_TEST_SUITE_P(
    Records, Names,
    ::testing::Values(
        NameCase{"windows", {win_name(1, "Lora"), win_name(6, "Lora-Regular")}, "Lora", "Lora-Regular"},
        NameCase{"unicode platform", {unicode_name(1, "Bé Vui"), unicode_name(6, "BeVui")}, "Bé Vui", "BeVui"},
        NameCase{"macintosh only", {mac_name(1, "Mac"), mac_name(6, "MacPS")}, "stem", "stem"},
        NameCase{"first record wins over the language", {win_name(1, "First"), win_name(1, "Second")}, "First", "stem"},
        NameCase{"mac before windows", {mac_name(1, "Mac"), win_name(1, "Win")}, "Win", "stem"},
        NameCase{"windows encoding 10 is not a name encoding", {NameRecord{3, 10, 0x409, 1, {0, 'A'}}}, "stem", "stem"},
        NameCase{"odd length stops the lookup", {NameRecord{3, 1, 0x409, 1, {0, 'A', 0}}, win_name(1, "Later")},
                 "stem", "stem"},
        NameCase{"unpaired surrogate", {NameRecord{3, 1, 0x409, 1, {0xD8, 0x00, 0, 'A'}}}, "stem", "stem"},
        // FreeType does not list records without bytes.
        NameCase{"empty record", {win_name(1, ""), win_name(1, "Later")}, "Later", "stem"},
        NameCase{"astral letters", {win_name(1, "F\U0001D400")}, "F\U0001D400", "stem"}));

struct CoverCase {
  const char* what;
  // Each entry gives platform, encoding, format and the letters it maps. An empty list makes a
  // font without a character map.
  std::vector<CmapSubtable> cmaps;
  bool vietnamese;
};

class Coverage : public ::testing::TestWithParam<CoverCase> {};

// Coverage asks whether each required letter is mapped, not whether one subtable holds them all.
TEST_P(Coverage, TwelveLettersInUnicodeSubtables) {
  FontSpec spec = named_font("X");
  spec.cmaps = GetParam().cmaps;
  auto bytes = make_font(spec);
  auto face = fonts::Face::from_bytes(bytes);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->maps_all(fonts::kVietnamese), GetParam().vietnamese) << GetParam().what;
}

// Drops one letter from the full set, since a single gap must be enough to turn coverage off.
std::vector<char32_t> viet_without(char32_t c) {
  auto v = testsupport::vietnamese_letters();
  std::erase(v, c);
  return v;
}

std::vector<char32_t> viet_only(std::initializer_list<char32_t> keep) { return std::vector<char32_t>(keep); }

// The Windows full-repertoire encoding (3, 10) counts with format 12 but not with format 4, though
// the letters are the same. In the split case the first subtable lacks U+0111 and the second maps
// nothing else, so only the union of the two covers the set.
INSTANTIATE_TEST_SUITE_P(
    Subtables, Coverage,
    ::testing::Values(
        CoverCase{"windows BMP", {{3, 1, 4, testsupport::vietnamese_letters()}}, true},
        CoverCase{"without u with horn and tilde", {{3, 1, 4, viet_without(0x1EEF)}}, false},
        CoverCase{"unicode platform, format 12", {{0, 4, 12, testsupport::vietnamese_letters()}}, true},
        CoverCase{"windows full repertoire, format 12", {{3, 10, 12, testsupport::vietnamese_letters()}}, true},
        CoverCase{"windows full repertoire, format 4", {{3, 10, 4, testsupport::vietnamese_letters()}}, false},
        CoverCase{"macintosh only", {{1, 0, 4, testsupport::vietnamese_letters()}}, false},
        CoverCase{"split over two subtables",
                  {{3, 1, 4, viet_without(0x0111)}, {3, 10, 12, viet_only({0x0111})}},
                  true},
        CoverCase{"no character map", {}, false}));

TEST(Face, OpenTypeWithCffOutlines) {
  FontSpec spec = named_font("Otto Sans");
  spec.cff = true;
  auto bytes = make_font(spec);
  // Checks the test's own input first: "OTTO" marks an OpenType file with CFF outlines. Without it
  // the test could pass on a TrueType font and prove nothing about CFF.
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OTTO");
  auto face = fonts::Face::from_bytes(bytes);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->name(fonts::kFamilyName), "Otto Sans");
  EXPECT_TRUE(face->maps_all(fonts::kVietnamese));
}

TEST(Face, DamagedAndForeignFilesDoNotParse) {
  auto good = font("Good");
  // An sfnt file opens with a 12-byte header and 16 bytes for each table record, so 40 bytes end
  // inside the second record (28 to 44). The signature is still good, and only the table directory
  // is cut.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 40);
  EXPECT_FALSE(fonts::Face::from_bytes(cut));
  std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(fonts::Face::from_bytes(text));
  testsupport::TempDir dir;
  EXPECT_FALSE(fonts::Face::from_file(dir.path().string()));
  EXPECT_FALSE(fonts::Face::from_file((dir.path() / "missing.ttf").string()));
  // Nobody opens the other end of this pipe, so an ordinary blocking open for reading would wait
  // for a writer and hang the test run.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.ttf").c_str(), 0600), 0);
  EXPECT_FALSE(fonts::Face::from_file((dir.path() / "pipe.ttf").string()));  // refused, never blocks
}

TEST(FontFile, Extensions) {
  for (const char* yes : {"a.ttf", "A.TTF", "/x/b.Otf", "c.ttc"}) EXPECT_TRUE(fonts::is_font_file(yes)) << yes;
  // Only the last path component counts, so "/a.ttf/b" is no font. ".ttf" is a name that starts
  // with a dot, not an extension. The web formats are left out here even though load_fonts accepts
  // such files.
  for (const char* no : {"d.woff", "e.woff2", "f.txt", "ttf", ".ttf", "/a.ttf/b", "g.tt\xff"})
    EXPECT_FALSE(fonts::is_font_file(no)) << no;
}

// ---------------------------------------------------------------- folder scan

std::vector<std::string> families(const std::vector<fonts::ScannedFont>& v) {
  std::vector<std::string> out;
  for (const auto& f : v) out.push_back(f.family);
  // Directory order is not specified, so the names are sorted before any comparison.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Scan, NotAFolder) {
  testsupport::TempDir dir;
  write_text(dir.path() / "file.ttf", "x");
  // A regular file, a missing path and an empty string all get the same message, which ends with
  // the path exactly as it was passed in.
  for (std::string p : {(dir.path() / "file.ttf").string(), (dir.path() / "none").string(), std::string()}) {
    auto r = fonts::scan_font_folder(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Không phải thư mục: " + p);
  }
}

TEST(Scan, FontFilesOfTheFolderAndIndexCountsTheUnreadable) {
  testsupport::TempDir dir;
  write(dir.path() / "A.TTF", font("Alpha"));
  write(dir.path() / "sub" / "deeper" / "b.otf", font("Beta", false));
  // It has a font extension but does not parse, so it is missing from the results and still counts
  // in the index.
  write_text(dir.path() / "c.ttc", "damaged");
  write(dir.path() / "d.woff", font("Woff"));
  write(dir.path() / "e.txt", font("Text"));
  auto r = fonts::scan_font_folder(dir.path().string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(families(*r), (std::vector<std::string>{"Alpha", "Beta"}));
  for (const auto& f : *r) {
    // Beta was built without the Vietnamese letters, so the flag must differ between the two
    // fonts.
    EXPECT_EQ(f.has_vietnamese, f.family == "Alpha");
    EXPECT_EQ(f.postscript, f.family + "-Regular");
    EXPECT_TRUE(f.path.starts_with(dir.path().string() + "/")) << f.path;
  }
  auto index = fonts::parse_index(read_text(dir.path() / fonts::kIndexName), dir.path().string());
  ASSERT_TRUE(index);
  // A.TTF, b.otf and c.ttc make three, while only two fonts are listed. The count covers files by
  // extension, so a later scan can compare it without opening them. If it covered readable fonts
  // only, one damaged file would make the index look out of date on each scan.
  EXPECT_EQ(index->count, 3u);
  EXPECT_EQ(index->fonts.size(), 2u);
}

TEST(Scan, IndexServesUntilTheCountChanges) {
  testsupport::TempDir dir;
  write(dir.path() / "a.ttf", font("Alpha"));
  write(dir.path() / "b.ttf", font("Beta"));
  // This first scan writes the index with a count of 2, and the following steps are measured
  // against it.
  ASSERT_TRUE(fonts::scan_font_folder(dir.path().string()));
  // Same count, other content: the index still answers.
  write(dir.path() / "b.ttf", font("Gamma"));
  // Beta is still reported although b.ttf now holds Gamma: two files match the stored count, so
  // the fonts are not read again.
  EXPECT_EQ(families(*fonts::scan_font_folder(dir.path().string())), (std::vector<std::string>{"Alpha", "Beta"}));
  // One more file: scanned again.
  write(dir.path() / "c.ttf", font("Delta"));
  // Three files no longer match the stored 2, so the folder is read again and the earlier change
  // from Beta to Gamma shows up as well.
  EXPECT_EQ(families(*fonts::scan_font_folder(dir.path().string())),
            (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
}

TEST(Scan, EmptyFolderWritesAnIndexThatIsNotTrusted) {
  testsupport::TempDir dir;
  auto r = fonts::scan_font_folder(dir.path().string());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // The comparison is on the exact text, so key order and the absence of spaces are part of the
  // check.
  EXPECT_EQ(read_text(dir.path() / fonts::kIndexName), R"({"count":0,"fonts":[]})");
}

// Each case plants an index whose count of 2 matches a.ttf and b.ttf, so the count check passes
// and only the filtering of entries decides. If an entry survives, the index answers with the
// survivors alone, as "Kept" without Alpha or Beta shows. If none survives, the folder is scanned
// afresh. The twin case, `d` + "x/a.ttf", would pass a prefix comparison that forgot the
// separator.
TEST(Scan, IndexEntriesOutsideTheFolderAreDropped) {
  testsupport::TempDir dir;
  const std::string d = dir.path().string();
  write(dir.path() / "a.ttf", font("Alpha"));
  write(dir.path() / "b.ttf", font("Beta"));
  // The values are pasted into the JSON without escaping, so they must not contain quotes or
  // backslashes.
  auto entry = [](const std::string& fam, const std::string& path) {
    return R"({"family":")" + fam + R"(","postscript":"p","path":")" + path + R"(","hasVietnamese":false})";
  };
  struct Case {
    const char* what;
    std::string entries;
    std::vector<std::string> expected;
  } cases[] = {
      {"kept", entry("Kept", d + "/a.ttf"), {"Kept"}},
      {"elsewhere", entry("Other", "/etc/passwd.ttf") + "," + entry("Kept", d + "/a.ttf"), {"Kept"}},
      {"climbing out", entry("Up", d + "/../x.ttf"), {"Alpha", "Beta"}},
      {"not a font", entry("Key", d + "/id_rsa"), {"Alpha", "Beta"}},
      {"a folder of the same prefix", entry("Twin", d + "x/a.ttf"), {"Alpha", "Beta"}},
  };
  for (const auto& c : cases) {
    write_text(dir.path() / fonts::kIndexName, R"({"count":2,"fonts":[)" + c.entries + "]}");
    auto r = fonts::scan_font_folder(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(families(*r), c.expected) << c.what;
  }
}

TEST(Scan, MalformedIndexIsRebuilt) {
  testsupport::TempDir dir;
  write(dir.path() / "a.ttf", font("Alpha"));
  const std::string p = (dir.path() / "a.ttf").string();
  // The four are broken JSON, a missing font list, an entry without hasVietnamese, and a count
  // given as a string. The last two name an existing font file, so accepting them would yield "F";
  // getting "Alpha" shows that the file itself was read.
  for (std::string index : {std::string("{"), std::string(R"({"count":1})"),
                            R"({"count":1,"fonts":[{"family":"F","postscript":"p","path":")" + p + R"("}]})",
                            R"({"count":"1","fonts":[{"family":"F","postscript":"p","path":")" + p +
                                R"(","hasVietnamese":true}]})"}) {
    write_text(dir.path() / fonts::kIndexName, index);
    EXPECT_EQ(families(*fonts::scan_font_folder(dir.path().string())), std::vector<std::string>{"Alpha"}) << index;
  }
}

TEST(Scan, LinksBelowTheFolderAreNotFollowed) {
  testsupport::TempDir dir, other;
  write(other.path() / "linked.ttf", font("Linked"));
  write(other.path() / "inner" / "deep.ttf", font("Deep"));
  // The only real file below the scanned folder. The link to a file and the link to a folder
  // beside it both lead to good fonts, so they are missing from the result only because links are
  // not followed.
  write(dir.path() / "fonts" / "own.ttf", font("Own"));
  fs::create_symlink(other.path() / "linked.ttf", dir.path() / "fonts" / "link.ttf");
  fs::create_directory_symlink(other.path() / "inner", dir.path() / "fonts" / "inner");
  EXPECT_EQ(families(*fonts::scan_font_folder((dir.path() / "fonts").string())), std::vector<std::string>{"Own"});
  // The folder itself may be a link.
  fs::create_directory_symlink(other.path(), dir.path() / "alias");
  // Here the link is the starting point, and the search still goes down into the real "inner"
  // folder behind it.
  EXPECT_EQ(families(*fonts::scan_font_folder((dir.path() / "alias").string())),
            (std::vector<std::string>{"Deep", "Linked"}));
}

TEST(Scan, AnIndexTheFolderCannotTakeIsKeptInTheCacheFolder) {
  // A folder taking the index's name stands in for a read-only folder
  // (which the superuser could write anyway).
  testsupport::TestDataDir data;
  testsupport::TempDir dir;
  write(dir.path() / "a.ttf", font("Alpha"));
  // A file cannot be renamed over a directory, so storing the index here fails even for the
  // superuser.
  fs::create_directory(dir.path() / fonts::kIndexName);
  auto r = fonts::scan_font_folder(dir.path().string());
  ASSERT_TRUE(r);
  EXPECT_EQ(families(*r), std::vector<std::string>{"Alpha"});
  EXPECT_TRUE(fs::is_directory(dir.path() / fonts::kIndexName));
  // The two entries are a.ttf and the folder standing in the index's place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary left
  const fs::path kept_dir = data.path() / "font-index";
  ASSERT_EQ(std::distance(fs::directory_iterator(kept_dir), fs::directory_iterator()), 1);
  // The kept copy answers while the count holds, as the folder's own would.
  write(dir.path() / "a.ttf", font("Other"));
  // The file now holds "Other", but the count is still 1, so the kept copy answers with Alpha.
  EXPECT_EQ(families(*fonts::scan_font_folder(dir.path().string())), std::vector<std::string>{"Alpha"});
  write(dir.path() / "b.ttf", font("Beta"));
  // Two files against a stored 1 force a new scan, which also picks up "Other".
  EXPECT_EQ(families(*fonts::scan_font_folder(dir.path().string())), (std::vector<std::string>{"Beta", "Other"}));
  // Another folder has a copy of its own.
  testsupport::TempDir second;
  write(second.path() / "c.ttf", font("Gamma"));
  fs::create_directory(second.path() / fonts::kIndexName);
  EXPECT_EQ(families(*fonts::scan_font_folder(second.path().string())), std::vector<std::string>{"Gamma"});
  // Two copies for two folders: the second scan of the first folder replaced its copy instead of
  // adding another, and the folders do not overwrite each other's.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept_dir), fs::directory_iterator()), 2);
}

// The counterpart of the test above: the cache folder is a fallback, and it is not even created
// when the index fits beside the fonts.
TEST(Scan, AFolderThatTakesItsIndexLeavesTheCacheFolderAlone) {
  testsupport::TestDataDir data;
  testsupport::TempDir dir;
  write(dir.path() / "a.ttf", font("Alpha"));
  ASSERT_TRUE(fonts::scan_font_folder(dir.path().string()));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / fonts::kIndexName));
  EXPECT_FALSE(fs::exists(data.path() / "font-index"));
}

TEST(Scan, CommandAnswersRecords) {
  testsupport::TempDir dir;
  write(dir.path() / "a.ttf", font("Alpha"));
  auto r = testsupport::call_command("scan_font_folder", {{"path", dir.path().string()}});
  ASSERT_TRUE(r) << r.error();
  // The text is compared whole, which pins the key order and the spelling "hasVietnamese" that
  // callers of the command see.
  EXPECT_EQ(r->dump(), R"([{"family":"Alpha","postscript":"Alpha-Regular","path":")" +
                           (dir.path() / "a.ttf").string() + R"(","hasVietnamese":true}])");
}

// ---------------------------------------------------------------- loading

std::vector<std::uint8_t> data_of(const std::string& uri) {
  // The payload starts after the first comma. The caller must pass a URI with valid base64,
  // because the decoded result is dereferenced without a test.
  auto comma = uri.find(',');
  return *base::base64_decode(std::string_view(uri).substr(comma + 1));
}

TEST(Load, NamesMimeTypesAndCoverage) {
  testsupport::TempDir dir;
  const auto ttf = font("Lora");
  write(dir.path() / "Lora.ttf", ttf);
  // This file and Bar.ttc hold the same bytes as Lora.ttf, yet the table below expects the file
  // stem and no coverage for them. The extension, not the content, decides whether names and
  // letters are read.
  write(dir.path() / "Foo.woff2", ttf);
  write(dir.path() / "Bar.ttc", ttf);
  FontSpec mac = named_font("X");
  // The only name is a Macintosh one, which is not eligible, so the family falls back to the stem.
  // Coverage does not depend on the names and stays true.
  mac.names = {mac_name(1, "Mac")};
  mac.cff = true;
  write(dir.path() / "MacOnly.OTF", make_font(mac));
  write_text(dir.path() / "broken.ttf", "not a font at all");

  auto r = fonts::load_fonts({(dir.path() / "Lora.ttf").string(), (dir.path() / "Foo.woff2").string(),
                              (dir.path() / "Bar.ttc").string(), (dir.path() / "MacOnly.OTF").string(),
                              (dir.path() / "broken.ttf").string()});
  // Stops here on a wrong size, because the loop below indexes all five entries.
  ASSERT_EQ(r.size(), 5u);
  struct Want {
    const char* family;
    const char* postscript;
    const char* mime;
    bool viet;
    const char* file;
  } want[] = {{"Lora", "Lora-Regular", "data:font/ttf;base64,", true, "Lora.ttf"},
              {"Foo", "Foo", "data:font/woff2;base64,", false, "Foo.woff2"},
              {"Bar", "Bar", "data:font/ttf;base64,", false, "Bar.ttc"},
              {"MacOnly", "MacOnly", "data:font/otf;base64,", true, "MacOnly.OTF"},
              {"broken", "broken", "data:font/ttf;base64,", false, "broken.ttf"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i].family, want[i].family) << i;
    EXPECT_EQ(r[i].postscript, want[i].postscript) << i;
    EXPECT_TRUE(r[i].data_uri.starts_with(want[i].mime)) << i;
    EXPECT_EQ(r[i].has_vietnamese, want[i].viet) << i;
    EXPECT_EQ(r[i].file, want[i].file) << i;
    // This holds for broken.ttf too: a file that can be read but not parsed is no error. It comes
    // back with its stem as the name, no coverage and its data.
    EXPECT_FALSE(r[i].error) << i;
  }
  // Decoding must give back the original file byte for byte, which the prefix checks above do not
  // show.
  EXPECT_EQ(data_of(r[0].data_uri), ttf);
}

TEST(Load, AnUnreadablePathFailsOnlyItsOwnEntry) {
  testsupport::TempDir dir;
  write(dir.path() / "a.ttf", font("Alpha"));
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.ttf").c_str(), 0600), 0);
  const std::string missing = (dir.path() / "gone.ttf").string();
  // One good font, a missing file, a folder and a pipe go in together. The answers come back in
  // the order of the paths, so entry 0 belongs to a.ttf and entry 3 to the pipe.
  auto r = testsupport::call_command(
      "load_fonts", {{"paths", {(dir.path() / "a.ttf").string(), missing, dir.path().string(),
                                (dir.path() / "pipe.ttf").string()}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0]["family"], "Alpha");
  EXPECT_FALSE((*r)[0].contains("error"));
  // A failed entry keeps all the usual keys, with the names taken from the stem and an empty
  // dataUri, and adds "error" at the end.
  EXPECT_EQ((*r)[1].dump(), R"({"family":"gone","postscript":"gone","dataUri":"","hasVietnamese":false,)"
                            R"("file":"gone.ttf","error":")" +
                                missing + R"(: No such file or directory"})");
  EXPECT_EQ((*r)[2]["error"], dir.path().string() + ": Is a directory");
  EXPECT_TRUE((*r)[3].contains("error"));
  // A NUL byte cuts nothing short: the path is refused as it stands.
  auto cut = fonts::load_fonts({(dir.path() / "a.ttf").string() + std::string(1, '\0') + "x"});
  ASSERT_EQ(cut.size(), 1u);
  // As a C string the path would end at "a.ttf", a font that exists and loads, so a missing error
  // here would mean the wrong file had been opened.
  EXPECT_TRUE(cut[0].error && cut[0].error->ends_with(": Invalid argument")) << cut[0].error.value_or("");
  auto keys = std::vector<std::string>();
  for (auto it = (*r)[0].begin(); it != (*r)[0].end(); ++it) keys.push_back(it.key());
  // A successful entry has exactly these keys in this order; "error" is absent rather than null.
  EXPECT_EQ(keys, (std::vector<std::string>{"family", "postscript", "dataUri", "hasVietnamese", "file"}));
}

TEST(Load, NamesThatAreNotUtf8) {
  testsupport::TempDir dir;
  // The byte 0xFF cannot occur in UTF-8, while a file name on disk may contain it. In the results
  // it becomes U+FFFD, written EF BF BD, so that the strings can go into JSON. The ".woff"
  // extension makes the family come from the stem, so the replacement shows there too, and the
  // font's own name "X" does not appear.
  const fs::path p = dir.path() / "b\xff.woff";
  write(p, font("X"));
  auto r = fonts::load_fonts({p.string()});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].file, "b\xEF\xBF\xBD.woff");
  EXPECT_EQ(r[0].family, "b\xEF\xBF\xBD");
  EXPECT_TRUE(fonts::load_fonts({}).empty());
}

}  // namespace
