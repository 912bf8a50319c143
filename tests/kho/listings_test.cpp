// Store listings per kind and the preview-pack entry rules.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/images.hpp"

namespace {

using namespace khotest;

// Returns the encoded bytes of a flat image of the given size, read back before the temporary
// folder goes away. The check is an EXPECT because ASSERT macros cannot be used in a function that
// returns a value.
std::string png(int w, int h) {
  testsupport::TempDir d;
  auto px = testsupport::make_pixels(w, h, 3, [](int, int, std::uint8_t* p) { p[0] = p[1] = p[2] = 9; });
  EXPECT_TRUE(testsupport::write_png(d.file("a.png"), px));
  return testsupport::read_text(d.file("a.png"));
}

// Exactly 24 hex digits in both cases. The entry rules below are tried by cutting it to 23,
// extending it to 25 and swapping in a non-hex letter.
const std::string kHex = "0123456789abcdefABCDEF00";

TEST(PvEntries, SectionsAndEntryRules) {
  // Renders each entry as "group:size", so one comparison covers which groups were taken, their
  // order and their sizes.
  auto entries = [](const nlohmann::ordered_json& extra) {
    auto c = kho::read_catalog(testsupport::catalog_json("layout", "v", {}, extra).dump());
    std::vector<std::string> out;
    for (const auto& [g, e] : kho::pv::entries(*c)) out.push_back(g + ":" + std::to_string(e.size));
    return out;
  };
  // It has no size on purpose: such an entry is still taken and reads as size 0.
  const nlohmann::ordered_json e = {{"obj", kHex}, {"sha256", "s"}};
  using V = std::vector<std::string>;
  // An empty previews2 falls back to previews, as does one that is not an object. Once previews2
  // holds an entry, previews is ignored and not merged, so a is absent from the second result.
  EXPECT_EQ(entries({{"previews2", nlohmann::ordered_json::object()}, {"previews", {{"a", e}}}}), V{"a:0"});
  EXPECT_EQ(entries({{"previews2", {{"b", e}}}, {"previews", {{"a", e}}}}), V{"b:0"});
  EXPECT_EQ(entries({{"previews2", "x"}, {"previews", {{"a", e}}}}), V{"a:0"});
  nlohmann::ordered_json many = nlohmann::ordered_json::object();
  // The groups are added out of order, and ordered_json keeps that order, so the sorted result a,
  // ab, zz comes from entries and not from the JSON.
  many["zz"] = e;
  many["ab"] = {{"obj", kHex}, {"sha256", "s"}, {"size", 5}};
  many["a"] = e;
  many["short"] = {{"obj", kHex.substr(1)}, {"sha256", "s"}};
  many["long"] = {{"obj", kHex + "0"}, {"sha256", "s"}};
  many["nothex"] = {{"obj", "g" + kHex.substr(1)}, {"sha256", "s"}};
  many["nosha"] = {{"obj", kHex}};
  many["noobj"] = {{"sha256", "s"}};
  EXPECT_EQ(entries({{"previews2", many}}), (V{"a:0", "ab:5", "zz:0"}));
  EXPECT_TRUE(entries({}).empty());
}

// A pack is read record by record: a bad name leaves out its record only,
// the body's framing and its bound refuse the pack.
TEST(PvOpenPack, BadNamesAreLeftOutBrokenPacksRefused) {
  using testsupport::bundle;
  using testsupport::bundle_body;
  // The body before compression. Its exact length serves the cases that cut off its last byte or
  // set the bound at or just below it.
  const ByteString one = bundle_body({{"a/b.png", "x"}});
  struct Case {
    const char* what;
    ByteString bytes;
    std::uint64_t bound;
    std::vector<std::string> names;  // empty with `refused`
    bool refused = false;
  };
  // The bound applies to the inflated body, not to the bytes handed in: the same body passes at
  // one.size() and is refused at one byte less, though gzipped. A bundle without records is a
  // valid empty pack, but one whose records all have bad names is refused.
  const Case cases[] = {
      {"a body without its gzip layer", one, 1 << 20, {"a/b.png"}},
      {"a gzipped body", bundle({{"a/b.png", "x"}}), 1 << 20, {"a/b.png"}},
      {"an empty bundle", bundle({}), 1 << 20, {}},
      {"a name that leaves the folder", bundle({{"a/b.png", "x"}, {"a/../c", "y"}}), 1 << 20, {"a/b.png"}},
      {"a name that is not UTF-8", bundle({{"a/\xff", "y"}, {"a/b.png", "x"}}), 1 << 20, {"a/b.png"}},
      {"a backslash reads as a separator", bundle({{"a\\b.png", "x"}}), 1 << 20, {"a/b.png"}},
      {"a later record of a name replaces the earlier", bundle({{"a/b.png", "1"}, {"a/b.png", "x"}}), 1 << 20,
       {"a/b.png"}},
      {"only bad names", bundle({{"/etc/passwd", "y"}}), 1 << 20, {}, true},
      {"garbage", "garbage", 1 << 20, {}, true},
      {"two stray bytes after the last record", bundle_body({{"a/b.png", "x"}}) + "zz", 1 << 20, {}, true},
      {"a record cut short", one.substr(0, one.size() - 1), 1 << 20, {}, true},
      {"a gzip stream cut short", bundle({{"a/b.png", std::string(5000, 'x')}}).substr(0, 30), 1 << 20, {}, true},
      {"a body exactly at its bound", one, one.size(), {"a/b.png"}},
      {"a body one byte past its bound", bundle({{"a/b.png", "x"}}), one.size() - 1, {}, true},
      {"a record that announces more than the bound", bundle({{"a/b.png", std::string(70000, 'x')}}), 65536, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = kho::pv::open_pack(span_of(c.bytes), c.bound);
    if (c.refused) {
      ASSERT_FALSE(files);
      EXPECT_EQ(files.error(), "KHO_BAD");
      continue;
    }
    ASSERT_TRUE(files);
    std::vector<std::string> names;
    // No case leaves more than one name, so the comparison does not depend on the order of the
    // map.
    for (const auto& [n, _] : **files) names.push_back(n);
    EXPECT_EQ(names, c.names);
  }
  // The table compares names only, so the content is checked here: of the records "1" and "x"
  // under one name, the later must win.
  EXPECT_EQ(text_of(*(*kho::pv::open_pack(span_of(bundle({{"a/b.png", "1"}, {"a/b.png", "x"}})), 1 << 20))->at("a/b.png")),
            "x");
}

TEST(PvState, KindsAreSeparateAndInvalidationForgets) {
  Store s(false);
  nlohmann::ordered_json lp, tp;
  // Both packs use the name g/x with different text, so state shared between kinds would show up
  // as the wrong text.
  lp["g"] = s.pack("layout", "aaaaaaaaaaaaaaaaaaaaaaaa", {{"g/x", "layout"}});
  tp["g"] = s.pack("typo", "bbbbbbbbbbbbbbbbbbbbbbbb", {{"g/x", "typo"}});
  s.local_catalog("layout", {}, {{"previews2", lp}});
  s.local_catalog("typo", {}, {{"previews2", tp}});
  auto t1 = kho::pv::get("typo", "g/x");
  ASSERT_TRUE(t1);
  EXPECT_EQ(text_of(**kho::pv::get("layout", "g/x")), "layout");
  kho::pv::invalidate("layout");
  // t1 keeps the first buffer alive, so a reloaded pack could not land on the same address. Equal
  // pointers therefore prove that typo was not loaded again.
  EXPECT_EQ(kho::pv::get("typo", "g/x")->get(), t1->get());  // still loaded, same buffer
  // A pack whose file is shorter than listed makes the kind inactive.
  s.file(kho::pv::pack_path(s.root, "layout", "aaaaaaaaaaaaaaaaaaaaaaaa"), "short");
  // The pack was already loaded by the get above, so the kind is invalidated again to have the
  // shortened file looked at.
  kho::pv::invalidate("layout");
  EXPECT_FALSE(kho::pv::active("layout"));
  EXPECT_FALSE(kho::pv::get("layout", "g/x"));
  // The buffer belongs to its holders as well, so t1 stays readable whatever happens to the layout
  // kind.
  EXPECT_EQ(text_of(**t1), "typo");
}

// Without a catalogue three listings fail with KHO_EMPTY, while designs and featured succeed with
// an empty list and an empty object. Callers of those two get no error to act on.
TEST(Listings, NoCatalogue) {
  Store s(false);
  EXPECT_EQ(kho::kho_scan_layouts().error(), "KHO_EMPTY");
  EXPECT_EQ(kho::kho_scan_typos().error(), "KHO_EMPTY");
  EXPECT_EQ(kho::kho_scan_elements().error(), "KHO_EMPTY");
  EXPECT_TRUE(kho::kho_scan_designs()->empty());
  EXPECT_EQ(kho::kho_featured(), nlohmann::ordered_json::object());
}

TEST(Listings, LayoutsFromTheIndexFolder) {
  Store s(false);
  // slot_count is the length of photoSlots in this index file, here 2. The item's own c/1.json is
  // listed as "{}" and would give no slots.
  s.file(s.idx("layout") / "c" / "1.json", R"({"photoSlots":[1,2]})");
  s.file(s.idx("layout") / "c" / "1.thumb.jpg", "t");
  // This file has neither a thumbnail nor a catalogue item, and must not become a row.
  s.file(s.idx("layout") / "c" / "stray.json", "{}");
  auto one = item("c", "1", "o1", {{"c/1.json", "{}"}, {"c/1.fg.png", "fg"}});
  one.added = "2024-01-01";
  s.local_catalog("layout", {one});
  auto rows = kho::kho_scan_layouts();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].slot_count, 2u);
  EXPECT_EQ((*rows)[0].added, "2024-01-01");
  // c/1.fg.png is never written to disk. The path is a virtual one below the index folder, given
  // because the catalogue lists the file.
  EXPECT_EQ((*rows)[0].fg_path, s.idx_text("layout", "c/1.fg.png"));
  EXPECT_EQ((*rows)[0].source_path, std::nullopt);
}

TEST(Listings, ElementsMeasureTheirThumbnails) {
  Store s(false);
  nlohmann::ordered_json previews;
  // This thumbnail exists only inside the pack, so its ratio of 300 / 200 = 1.5 has to be measured
  // from the pack's bytes.
  previews["flowers"] = s.pack("element", "cccccccccccccccccccccccc", {{"flowers/rose.thumb.png", png(300, 200)}});
  auto rose = item("flowers", "rose", "e1", {{"flowers/rose.png", "full"}});
  rose.added = "2024-02-02";
  auto leaf = item("flowers", "leaf", "e2", {{"flowers/leaf.png", "full"}});
  auto disk = item("", "disk", "e3", {{"disk.png", "full"}});
  auto none = item("x", "nofiles", "e4", {});
  auto bad = item("x", "bad", "e5", {{"../bad.png", "full"}});
  // Joining an absolute path with the / operator of std::filesystem discards the left side, so a
  // category like this one could lead a thumbnail look-up out of the index folder.
  auto sneaky = item("/etc", "passwd", "e6", {{"x.png", "full"}});
  // Six items give four rows: none has no file, and the path of bad leaves the folder. The undated
  // leaf, disk and sneaky keep their catalogue order behind the dated rose.
  s.local_catalog("element", {leaf, rose, disk, none, bad, sneaky}, {{"previews2", previews}});
  // The category is empty, so the thumbnail lies directly in the index folder and the id below
  // begins with a slash.
  s.file(s.idx("element") / "disk.thumb.png", png(100, 400));
  auto rows = kho::kho_scan_elements();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].id, "flowers/rose");  // dated first
  EXPECT_DOUBLE_EQ((*rows)[0].ratio_wh, 1.5);
  EXPECT_EQ((*rows)[0].thumb_path, s.idx_text("element", "flowers/rose.thumb.png"));
  EXPECT_EQ((*rows)[0].path, s.idx_text("element", "flowers/rose.png"));
  EXPECT_EQ((*rows)[0].name, "rose");
  EXPECT_EQ((*rows)[1].id, "flowers/leaf");
  // Without a thumbnail there is nothing to measure, and the ratio is 1.0.
  EXPECT_DOUBLE_EQ((*rows)[1].ratio_wh, 1.0);
  EXPECT_EQ((*rows)[1].thumb_path, std::nullopt);
  // Packs active: the disk thumbnail is measured from its file all the same.
  EXPECT_EQ((*rows)[2].id, "/disk");
  EXPECT_DOUBLE_EQ((*rows)[2].ratio_wh, 0.25);
  // A category that is an absolute path never replaces the index folder.
  EXPECT_EQ((*rows)[3].id, "/etc/passwd");
  EXPECT_EQ((*rows)[3].thumb_path, std::nullopt);
}

TEST(Listings, DesignsAndFeatured) {
  Store s(false);
  nlohmann::ordered_json previews;
  previews["w"] = s.pack("design", "dddddddddddddddddddddddd", {{"w/a.thumb.jpg", "j"}});
  auto a = item("w", "a", "d1", {{"w/a.json", "{}"}, {"w/a.VRMAU", "c"}});
  // A name of spaces counts as missing and the row shows the id, "a". The name of b keeps its
  // outer spaces, as a name is not trimmed when it has other text.
  a.name = "   ";
  a.featured = 3;
  auto b = item("w", "b", "d2", {{"w/b.vrmau", "c"}});
  b.name = " Đẹp ";
  // Neither this item nor the next gets a row: this one has no category, the other lists no .vrmau
  // file. The extension matches in either case, and the path keeps the listed spelling, w/a.VRMAU.
  auto nocat = item("", "c", "d3", {{"c.vrmau", "c"}});
  auto nocontainer = item("w", "d", "d4", {{"w/d.json", "{}"}});
  // Has the category and id of a but no container file, so it adds no row. Its featured value
  // still counts: w/a ends at 5, not 3.
  auto a2 = item("w", "a", "d5", {{"w/z.txt", "c"}});
  a2.featured = 5;
  s.local_catalog("design", {a, b, nocat, nocontainer, a2}, {{"previews2", previews}});
  auto rows = kho::kho_scan_designs();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  nlohmann::ordered_json j = *rows;
  // The expected text is parsed and dumped again to drop its line breaks. ordered_json keeps the
  // key order, so the order of the fields is compared too.
  EXPECT_EQ(j.dump(), nlohmann::ordered_json::parse(R"([
    {"id":"w/a","category":"w","name":"a","path":")" + s.idx_text("design", "w/a.VRMAU") +
                                                   R"(","thumbPath":")" + s.idx_text("design", "w/a.thumb.jpg") +
                                                   R"(","added":null},
    {"id":"w/b","category":"w","name":" Đẹp ","path":")" + s.idx_text("design", "w/b.vrmau") +
                                                   R"(","thumbPath":null,"added":null}])")
                          .dump());
  EXPECT_EQ(kho::kho_featured().dump(), R"({"design":{"w/a":5}})");
}

TEST(Listings, TypoPresetsAndTheirFullRecord) {
  Store s(false);
  nlohmann::ordered_json previews;
  previews["tet"] = s.pack("typo", "eeeeeeeeeeeeeeeeeeeeeeee",
                           {{"tet/typos.json", R"([{"id":"p1","stub":true,"texts":[]},{"id":"p2","added":"2024-09-09"}])"},
                            {"tet/p1.preview.png", "p"},
                            {"tet/p2.preview.jpg", "p"}});
  auto p1 = item("tet", "p1", "t1", {{"tet/p1.typo.json", R"({"id":"p1","stub":true,"texts":["full"],"deco":true})"},
                                     {"tet/p1.deco.png", "d"}});
  p1.added = "2023-01-01";
  auto p2 = item("tet", "p2", "t2", {});
  s.local_catalog("typo", {p1, p2}, {{"previews2", previews}});
  auto rows = kho::kho_scan_typos();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "tet/p2");
  EXPECT_EQ((*rows)[1].id, "tet/p1");
  EXPECT_EQ((*rows)[1].added, "2023-01-01");  // filled in from the catalogue
  EXPECT_TRUE((*rows)[1].stub);

  // An id without a category, an unknown one and one that leaves the folder all succeed with no
  // preset, which callers must tell apart from an error.
  for (const char* id : {"p1", "gone/p9", "../x"}) {
    auto none = kho::kho_typo_full(id);
    ASSERT_TRUE(none) << id;
    EXPECT_FALSE(*none) << id;
  }
  // The preset is known, but its full record is neither cached nor reachable offline. The caller
  // gets the error, not the stub from the listing.
  EXPECT_EQ(kho::kho_typo_full("tet/p1").error(), "OFFLINE");
  testsupport::TempDir legacy;
  s.file(legacy.path() / "tet" / "p1.typo.json", R"({"id":"p1","stub":true,"texts":["full"],"deco":true})");
  // With a legacy folder set, the same call succeeds although the store is still offline.
  ASSERT_TRUE(kho::kho_set_legacy("typo", legacy.str()));
  auto full = kho::kho_typo_full("tet/p1");
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(*full);
  // The record's own text says "stub":true, yet a preset read in full must not be reported as a
  // stub.
  EXPECT_FALSE((*full)->stub);
  EXPECT_EQ((*full)->texts, nlohmann::ordered_json::parse(R"(["full"])"));
  EXPECT_EQ((*full)->deco_path, s.idx_text("typo", "tet/p1.deco.png"));  // the store lists it
}

}  // namespace
