/*
 * Builds text-layer blocks in memory with the psdw writers and checks what psdtext reads back,
 * from raw bytes up to the style fields given as JSON. Input passes through two readers in turn: a
 * binary descriptor reader for the outer block, then a text parser for the engine data held inside
 * it. style_fields() joins both results with the layer's transform. The clean-up helpers and the
 * rotation guess are also called on their own. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "psdtext/psdtext.hpp"
#include "support/psd_writer.hpp"

using psdtext::ojson;
using psdw::Bytes;

namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A failed parse is recorded and replaced by an empty TextData, so the caller reports failed
// checks and never dereferences an empty result.
psdtext::TextData parse(const psdw::TextSpec& t) {
  auto r = psdtext::parse_tysh(psdw::tysh(t));
  EXPECT_TRUE(r);
  return r ? *r : psdtext::TextData{};
}

// h is the canvas height that font sizes are divided by: size 10 at h = 100 gives fontSizeFrac
// 0.1, and a vertical scale yy of 2 doubles that.
ojson fields(const psdw::TextSpec& t, double h = 1000) { return parse(t).style_fields(h); }

psdw::Style sized(double size) {
  psdw::Style s;
  s.size = size;
  return s;
}

}  // namespace

// ---------------------------------------------------------------- TySh

TEST(Tysh, ShortBlocks) {
  // The text descriptor starts at byte 56. With 55 bytes the fixed part is cut short, and with 56
  // there is no descriptor to read; both must fail.
  EXPECT_FALSE(psdtext::parse_tysh(Bytes(55, 0)));
  EXPECT_FALSE(psdtext::parse_tysh(Bytes(56, 0)));
  // 72 bytes: empty class name, 4-byte class id, no items.
  Bytes b(56, 0);
  // Sixteen bytes complete the block: a name of zero characters, a class id length of zero (which
  // means a 4-byte id follows), the id itself and an item count of zero.
  for (std::uint8_t v : Bytes{0, 0, 0, 0, 0, 0, 0, 0, 'T', 'x', 'L', 'r', 0, 0, 0, 0}) b.push_back(v);
  ASSERT_EQ(b.size(), 72u);
  auto r = psdtext::parse_tysh(b);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "");
  EXPECT_FALSE(r->engine);
  EXPECT_FALSE(r->warp);
  EXPECT_FALSE(r->bounds);
}

TEST(Tysh, FieldsAndTransform) {
  psdw::TextSpec t;
  t.xx = 2;
  t.xy = 0.5;
  t.tx = 100;
  t.ty = -3;
  t.text = "Ảnh cưới";
  t.engine_data = "<< /A 1 >>";
  t.bounds = std::array<double, 4>{-10, -20, 30, 40};
  t.warp_style = "warpArc";
  t.warp_value = 25;
  auto d = parse(t);
  EXPECT_EQ(d.text, "Ảnh cưới");
  EXPECT_DOUBLE_EQ(d.xx, 2);
  EXPECT_DOUBLE_EQ(d.xy, 0.5);
  EXPECT_DOUBLE_EQ(d.tx, 100);
  EXPECT_DOUBLE_EQ(d.ty, -3);
  ASSERT_TRUE(d.engine);
  // get() returns a pointer, null for an absent key, so a lost entry would crash here and not fail
  // as a check.
  EXPECT_DOUBLE_EQ(d.engine->get("A")->num, 1);
  ASSERT_TRUE(d.bounds);
  EXPECT_EQ(*d.bounds, (psdtext::Box{-10, -20, 30, 40}));
  ASSERT_TRUE(d.bounding_box);  // from "bounds" when there is no boundingBox
  ASSERT_TRUE(d.warp);
  EXPECT_EQ(d.warp->style, "warpArc");
  EXPECT_DOUBLE_EQ(d.warp->value, 25);
  // No rotate value was set on the spec, so this is the horizontal one that the writer puts in by
  // default.
  EXPECT_EQ(d.warp->rotate, "Hrzn");
}

// The fallback to "bounds" depends on the boundingBox key being absent, not on its being
// unreadable. Here the key is present with only its left edge, so bounding_box stays empty
// although "bounds" is complete.
TEST(Tysh, BoundingBoxPreferredEvenWhenUnusable) {
  psdw::Desc bad("bounds");
  bad.unit("Left", 1);  // the other three are missing
  psdw::Desc good("bounds");
  good.unit("Left", 1).unit("Top ", 2).unit("Rght", 3).unit("Btom", 4);
  psdw::Desc text("TxLr");
  text.text_utf8("Txt ", "x").obj("bounds", good).obj("boundingBox", bad);
  // The block is put together by hand because it needs both boxes and must end right after the
  // text descriptor: 56 zero bytes, then the descriptor.
  Bytes b(56, 0);
  auto db = text.bytes();
  b.insert(b.end(), db.begin(), db.end());
  auto r = psdtext::parse_tysh(b);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->bounding_box);
  ASSERT_TRUE(r->bounds);
  EXPECT_FALSE(r->warp);  // nothing after the text descriptor
}

// One item of each value kind goes through the reader, followed by a kind it does not know. An
// unknown kind has no known length, so the items behind it cannot be located.
TEST(Descriptor, ValueKindsAndFailures) {
  psdw::Desc inner("Obj");
  inner.num("n", 1.5);
  psdw::Desc d("root");
  d.lng("long", -7)
      .boolean("flag", true)
      .enumv("e", "Type", "Val")
      .list_of_longs("list", {1, 2, 3})
      .obj("obj", inner)
      .custom("comp", "comp", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})
      .custom("unfl", "UnFl", Bytes{'#', 'P', 'x', 'l', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
      .custom("alis", "alis", Bytes{0, 0, 0, 2, 9, 9})
      .custom("type", "type", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'})
      .custom("bad ", "zzzz", Bytes{})
      .num("after", 1);
  Bytes b = d.bytes();
  psdtext::Cur c{b};
  auto items = c.descriptor(0);
  ASSERT_TRUE(items);
  // The unknown type ends the descriptor with what was read so far.
  ASSERT_EQ(items->size(), 9u);
  // The cursor is moved to the end of the data although the "after" item is still unread, so an
  // enclosing descriptor would not go on from the middle of an unknown value.
  EXPECT_EQ(c.pos, b.size());
  // Wrapping the items in an Obj value gives access to get(), which looks items up by key.
  psdtext::DVal obj;
  obj.kind = psdtext::DVal::Kind::Obj;
  obj.obj = *items;
  EXPECT_DOUBLE_EQ(obj.get("long")->num, -7);
  EXPECT_TRUE(obj.get("flag")->b);
  EXPECT_EQ(obj.get("e")->kind, psdtext::DVal::Kind::Enum);
  EXPECT_EQ(obj.get("e")->str, "Val");
  EXPECT_EQ(obj.get("list")->kind, psdtext::DVal::Kind::List);
  // Spaces around the requested key are ignored, so padded four-character keys can be looked up
  // without their padding.
  EXPECT_DOUBLE_EQ(obj.get("  obj ")->get("n")->num, 1.5);
  // The eight bytes are one big-endian signed 64-bit number: FF FF FF FF FF FF FF FE is -2.
  EXPECT_DOUBLE_EQ(obj.get("comp")->num, -2);
  EXPECT_EQ(obj.get("unfl")->kind, psdtext::DVal::Kind::List);
  // These kinds are stepped over by their own length and kept as Other. They still count as items,
  // and reading goes on correctly behind them.
  EXPECT_EQ(obj.get("alis")->kind, psdtext::DVal::Kind::Other);
  EXPECT_EQ(obj.get("type")->kind, psdtext::DVal::Kind::Other);
  EXPECT_EQ(obj.get("after"), nullptr);
}

TEST(Descriptor, HostileCountsAndNesting) {
  // An item count of four billion with no items: fails softly, reserves little.
  Bytes b = {0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 0xFF, 0xFF, 0xFF, 0xFF};
  psdtext::Cur c{b};
  auto r = c.descriptor(0);
  EXPECT_FALSE(r);  // the first item key cannot be read
  // A unicode string longer than the data.
  Bytes u = {0x7F, 0xFF, 0xFF, 0xFF, 0, 'a'};
  psdtext::Cur cu{u};
  EXPECT_FALSE(cu.unicode());
  // Objects nested 40 deep: the level limit stops the reading without a crash.
  psdw::Desc d("x");
  d.num("n", 1);
  // Each pass wraps the descriptor built so far in a new one, so the innermost "n" ends up below
  // 40 levels of "o".
  for (int i = 0; i < 40; ++i) {
    psdw::Desc outer("x");
    outer.obj("o", d);
    d = outer;
  }
  Bytes deep = d.bytes();
  psdtext::Cur cd{deep};
  auto items = cd.descriptor(0);
  ASSERT_TRUE(items);
  // The too-deep level ends its descriptor early; the levels above keep it.
  EXPECT_EQ(items->size(), 1u);
  EXPECT_EQ(cd.pos, deep.size());
  EXPECT_FALSE(cd.descriptor(33));
}

// ---------------------------------------------------------------- EngineData

TEST(Engine, Values) {
  // The values are packed into one dictionary so that each must end exactly where the next begins.
  // The stray ~ between /Nest and /After has to be skipped without losing the entry behind it.
  std::string src =
      "<< /Num -1.5e2 /Int 7 /Bad 1-2 /T true /F false /Name /Foo /Arr [ 1 (a\\)b) /N ] "
      "/Str (caf\xE9) /U " + psdw::engine_string("Tiếng (Việt)\\") + " /Nest << /X 1 >> ~ /After 3 >>";
  auto e = psdtext::parse_engine(bytes_of(src));
  ASSERT_TRUE(e);
  EXPECT_DOUBLE_EQ(e->get("Num")->num, -150);
  EXPECT_DOUBLE_EQ(e->get("Int")->num, 7);
  // A token made of number characters that does not form a number reads as 0, and its key stays
  // present.
  EXPECT_DOUBLE_EQ(e->get("Bad")->num, 0);
  EXPECT_TRUE(e->get("T")->b);
  EXPECT_EQ(e->get("F")->kind, psdtext::EVal::Kind::Bool);
  EXPECT_FALSE(e->get("F")->b);
  EXPECT_EQ(e->get("Name")->kind, psdtext::EVal::Kind::Name);
  EXPECT_EQ(e->get("Name")->str, "Foo");
  const auto* arr = e->get("Arr");
  ASSERT_EQ(arr->arr.size(), 3u);
  EXPECT_EQ(arr->arr[1].str, "a)b");
  // A string without a byte order mark is taken as one character per byte, so E9 becomes é. The /U
  // string has the two-byte form and gives its Vietnamese text back.
  EXPECT_EQ(e->get("Str")->str, "café");
  EXPECT_EQ(e->get("U")->str, "Tiếng (Việt)\\");
  EXPECT_DOUBLE_EQ(e->get("Nest")->get("X")->num, 1);
  EXPECT_DOUBLE_EQ(e->get("After")->num, 3);
}

TEST(Engine, LimitsAndDamage) {
  std::string deep(70, '[');
  auto e = psdtext::parse_engine(bytes_of(deep + "1" + std::string(70, ']')));
  ASSERT_TRUE(e);  // the inner arrays past the limit end early
  // A single stray byte is skipped, but 70 in a row before the value use up the same kind of limit
  // as deep nesting, and the parse gives nothing.
  EXPECT_FALSE(psdtext::parse_engine(bytes_of(std::string(70, '~') + "1")));
  EXPECT_FALSE(psdtext::parse_engine(bytes_of("   ")));
  // Data that stops inside a string ends the string and the dictionary around it; what was read up
  // to there is kept.
  auto cut = psdtext::parse_engine(bytes_of("<< /A 1 /B (unterminated"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->get("B")->str, "unterminated");
  // The literal is split before A because \x00A would be read as one hex escape, and the length 6
  // keeps the zero bytes. After the FE FF mark come 00 41, which is A, and a lone 00.
  auto odd = psdtext::parse_engine(bytes_of(std::string("(\xFE\xFF\x00" "A\x00", 6) + ")"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->str, "A");  // odd last byte dropped
  // A block of many values stops at its budget instead of growing without end.
  std::string many = "[";
  for (int i = 0; i < 300000; ++i) many += "1 ";
  // The reader is used directly here because the budget has to be lowered before value() is
  // called. The span only views the string's bytes, so the string must stay unchanged until then.
  psdtext::Eng eng{std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(many.data()), many.size())};
  eng.budget = 1000;
  auto m = eng.value(0);
  ASSERT_TRUE(m);
  // The array itself takes one of the 1000 values, which leaves 999 for its elements.
  EXPECT_EQ(m->arr.size(), 999u);
}

// ---------------------------------------------------------------- clean-up

TEST(Clean, MapKeepsOneStringPerCharacter) {
  // The result has one string per raw character, 5 + 1 + 5 + 2 + 2 = 15. A dropped character
  // leaves an empty string and a tab becomes four spaces in one entry, so run lengths that count
  // raw characters still fit.
  auto m = psdtext::clean_map("Hello\tWorld  \r\r");
  ASSERT_EQ(m.size(), 15u);
  std::string content;
  for (const auto& s : m) content += s;
  EXPECT_EQ(content, "Hello    World");
  // Leading line breaks go but leading spaces stay, and spaces before a break are dropped. Both \r
  // and \x03 become \n, and other control characters vanish. The literal is split so that c is not
  // taken into the \x03 escape.
  auto lines = psdtext::clean_map("\r\r  a  \rb\x03" "c\x01\x7F");
  std::string c2;
  for (const auto& s : lines) c2 += s;
  EXPECT_EQ(c2, "  a\nb\nc");
}

TEST(Clean, FontNames) {
  EXPECT_EQ(psdtext::clean_font("  'Arial' "), "Arial");
  // The no-break space outside the closing quote has to be trimmed first, or the quote would not
  // be at the end of the name.
  EXPECT_EQ(psdtext::clean_font("\u201CTimes\u201D\u00A0"), "Times");
  // These two quote forms are not among the ones removed, so the name comes back unchanged.
  EXPECT_EQ(psdtext::clean_font("\u201ATimes\u201B"), "\u201ATimes\u201B");
  EXPECT_EQ(psdtext::clean_font("\"Roboto Slab\""), "Roboto Slab");
}

TEST(Clean, Colours) {
  auto e = psdtext::parse_engine(bytes_of("<< /Values [ 1 1 0.5 0 ] >>"));
  // The colour comes from the second to fourth values: 1 gives ff, 0.5 * 255 = 127.5 rounds to 80
  // in hex, and 0 gives 00.
  EXPECT_EQ(psdtext::color_of(*e), "#ff8000");
  e = psdtext::parse_engine(bytes_of("<< /Values [ 1 2 -1 (x) ] >>"));
  // Values are clamped to 0..1, so 2 gives ff and -1 gives 00; a value that is not a number also
  // counts as 0.
  EXPECT_EQ(psdtext::color_of(*e), "#ff0000");
  e = psdtext::parse_engine(bytes_of("<< /Values [ 1 1 1 ] >>"));
  // Three values are too few, since the first one is not part of the red, green and blue triple.
  EXPECT_FALSE(psdtext::color_of(*e));
}

// ---------------------------------------------------------------- style fields

TEST(Style, DominantStyleAndBasicFields) {
  psdw::EngineSpec e;
  e.fonts = {"'Montserrat-Bold'", "Arial (Narrow) \\ X"};
  psdw::Style a = sized(50);
  a.font = 0;
  a.color = std::array<double, 4>{1, 1, 0, 0};
  a.caps = 2;
  a.tracking = 100;
  psdw::Style b = sized(20);
  b.font = 1;
  e.runs = {{5, a}, {5, b}};
  e.paras = {{10, 1}};
  psdw::TextSpec t;
  t.text = "HelloWorld";
  // yy = 2 scales the font sizes, so on a height of 1000 the sizes 50 and 20 become 50 * 2 / 1000
  // = 0.1 and 20 * 2 / 1000 = 0.04.
  t.yy = 2;
  t.engine_data = psdw::engine_data(e);
  auto f = fields(t, 1000);
  EXPECT_EQ(f["content"], "HelloWorld");
  EXPECT_EQ(f["font"], "Montserrat-Bold");  // first of equal longest runs
  EXPECT_DOUBLE_EQ(f["fontSizeFrac"].get<double>(), 0.1);
  EXPECT_EQ(f["color"], "#ff0000");
  EXPECT_EQ(f["caps"], "all");
  // Tracking is stored in thousandths: 100 becomes 0.1.
  EXPECT_DOUBLE_EQ(f["tracking"].get<double>(), 0.1);
  EXPECT_EQ(f["align"], "right");
  // Absence is tested with contains(), because operator[] on a missing key would insert a null
  // entry and upset the key order compared below.
  EXPECT_FALSE(f.contains("rotDeg"));
  EXPECT_FALSE(f.contains("wrap"));
  ASSERT_TRUE(f.contains("runs"));
  EXPECT_EQ(f["runs"].size(), 2u);
  EXPECT_EQ(f["runs"][0]["text"], "Hello");
  EXPECT_EQ(f["runs"][1]["font"], "Arial (Narrow) \\ X");  // escaped bytes inside the string
  EXPECT_DOUBLE_EQ(f["runs"][1]["sizeFrac"].get<double>(), 0.04);
  // Neither style sets a leading, so the automatic line height of 1.2 is reported.
  EXPECT_DOUBLE_EQ(f["lineHeight"].get<double>(), 1.2);
  // sx / sy = 1 / 2
  EXPECT_DOUBLE_EQ(f["hScale"].get<double>(), 0.5);
  // Key order as written.
  std::vector<std::string> keys;
  for (auto it = f.begin(); it != f.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "font", "fontSizeFrac", "color", "caps", "tracking", "align",
                                            "runs", "lineHeight", "hScale"}));
}

TEST(Style, MismatchedRunCountsUseTheFirstStyleAndNoRuns) {
  psdw::EngineSpec e;
  e.runs = {{2, sized(10)}, {8, sized(30)}};
  std::string src = psdw::engine_data(e);
  // Drop one run length.
  auto at = src.find("/RunLengthArray [ 2 8 ]");
  ASSERT_NE(at, std::string::npos);
  // The text replaced is 23 characters long. One length now faces two styles, so lengths and
  // styles can no longer be paired.
  src.replace(at, 23, "/RunLengthArray [ 2 ]");
  psdw::TextSpec t;
  t.text = "abcdefghij";
  t.engine_data = src;
  auto f = fields(t, 100);
  // 10 / 100, from the first style. With the lengths intact, the 8-character run of size 30 would
  // have won and given 0.3.
  EXPECT_DOUBLE_EQ(f["fontSizeFrac"].get<double>(), 0.1);
  EXPECT_FALSE(f.contains("runs"));
}

TEST(Style, RunsMergeAndCarry) {
  psdw::EngineSpec e;
  psdw::Style bold = sized(10);
  bold.bold = true;
  psdw::Style kern = bold;
  kern.kerning = 50;  // kerning alone does not split runs
  psdw::Style unbold;
  unbold.bold = false;
  psdw::Style plain;  // no FauxBold: keeps the state before
  // Four runs end as two. kern differs from bold only in kerning, and plain says nothing about
  // boldness, so it stays with the run before it. unbold has no size either, and takes the 10
  // carried from the first run.
  e.runs = {{2, bold}, {2, kern}, {2, unbold}, {2, plain}};
  psdw::TextSpec t;
  t.text = "aabbccdd";
  t.engine_data = psdw::engine_data(e);
  auto f = fields(t, 100);
  ASSERT_TRUE(f.contains("runs"));
  ASSERT_EQ(f["runs"].size(), 2u);
  EXPECT_EQ(f["runs"][0]["text"], "aabb");
  EXPECT_EQ(f["runs"][0]["bold"], true);
  EXPECT_EQ(f["runs"][1]["text"], "ccdd");
  EXPECT_FALSE(f["runs"][1].contains("bold"));
  EXPECT_DOUBLE_EQ(f["runs"][1]["sizeFrac"].get<double>(), 0.1);

  psdw::EngineSpec one;
  psdw::Style k1 = sized(10), k2 = sized(10);
  k2.kerning = -20;
  one.runs = {{3, k1}, {3, k2}};
  t.text = "abcdef";
  t.engine_data = psdw::engine_data(one);
  // Runs that merge into one are not listed at all. The missing key reads as null here, which is
  // not an array.
  EXPECT_FALSE(fields(t)["runs"].is_array());
}

TEST(Style, ANonNumericStyleValueCountsAsAbsent) {
  // The second run's size, boldness and tracking are a name, a string and a
  // dictionary: none is a number, so the first run's values stay carried.
  psdw::EngineSpec e;
  psdw::Style first = sized(10);
  first.bold = true;
  first.tracking = 100;
  psdw::Style second = sized(20);
  second.bold = false;
  second.tracking = 0;
  e.runs = {{2, first}, {2, second}, {2, sized(30)}};
  std::string src = psdw::engine_data(e);
  // The engine data is edited as text because the writer can only produce well-typed values. The
  // search strings depend on its six-decimal number format, and the assertion catches a change in
  // that.
  for (auto [from, to] : {std::pair<std::string, std::string>{"/FontSize 20.000000", "/FontSize /Big"},
                          {"/FauxBold false", "/FauxBold (no)"},
                          {"/Tracking 0.000000", "/Tracking << >>"}}) {
    auto at = src.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    src.replace(at, from.size(), to);
  }
  psdw::TextSpec t;
  t.text = "aabbcc";
  t.engine_data = src;
  auto f = fields(t, 100);
  ASSERT_TRUE(f.contains("runs"));
  // With its three values ignored, the second run equals the first and merges into "aabb"; only
  // the third run's size of 30 starts a new one.
  ASSERT_EQ(f["runs"].size(), 2u);
  EXPECT_EQ(f["runs"][0]["text"], "aabb");
  EXPECT_DOUBLE_EQ(f["runs"][0]["sizeFrac"].get<double>(), 0.1);
  EXPECT_EQ(f["runs"][0]["bold"], true);
  EXPECT_DOUBLE_EQ(f["runs"][0]["tracking"].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(f["runs"][1]["sizeFrac"].get<double>(), 0.3);
}

TEST(Style, RunLengthsCountTheRawCharacters) {
  psdw::EngineSpec e;
  psdw::Style a = sized(10), b = sized(20);
  // The lengths 12 + 3 cover all 15 raw characters, while the cleaned text has only 14. Applied to
  // the cleaned text they would cut in the wrong places.
  e.runs = {{12, a}, {3, b}};  // "Hello\tWorld " then " \r\r"
  psdw::TextSpec t;
  t.text = "Hello\tWorld  \r\r";
  t.engine_data = psdw::engine_data(e);
  auto f = fields(t, 100);
  EXPECT_EQ(f["content"], "Hello    World");
  EXPECT_FALSE(f.contains("runs"));  // the second run is blank once cleaned
}

TEST(Style, Paragraphs) {
  psdw::EngineSpec e;
  e.runs = {{6, sized(10)}};
  // The last paragraph has no characters and adds no entry to paraAlign, although its value 3
  // would mean "justify".
  e.paras = {{3, std::nullopt}, {3, 0}, {0, 3}};
  psdw::TextSpec t;
  t.text = "ab\rcd\r";
  t.engine_data = psdw::engine_data(e);
  auto f = fields(t);
  EXPECT_EQ(f["align"], "center");  // no Justification
  EXPECT_EQ(f["paraAlign"], (ojson{"center", "left"}));
  e.paras = {{6, 3}};
  t.engine_data = psdw::engine_data(e);
  f = fields(t);
  EXPECT_EQ(f["align"], "justify");
  EXPECT_FALSE(f.contains("paraAlign"));
}

TEST(Style, RotationWarpWrapAndBoxes) {
  psdw::TextSpec t;
  t.text = "x";
  // An angle of about 0.23 degrees counts as straight and is not reported.
  t.xy = 0.004;
  EXPECT_FALSE(fields(t).contains("rotDeg"));
  // A quarter turn: the x axis (xx, xy) maps to (0, 1), which is 90 degrees.
  t.xy = 1;
  t.xx = 0;
  t.yx = -1;
  t.yy = 0;
  EXPECT_DOUBLE_EQ(fields(t)["rotDeg"].get<double>(), 90);

  psdw::TextSpec w;
  w.text = "arc";
  w.warp_style = "warpArc";
  w.warp_value = 0.5;
  // A bend this small is treated as no warp. Larger ones are clamped to 100 and rounded to one
  // decimal, so 150 gives 100 and -33.36 gives -33.4.
  EXPECT_FALSE(fields(w).contains("warp"));
  w.warp_value = 150;
  EXPECT_EQ(fields(w)["warp"], (ojson{{"style", "arc"}, {"bend", 100.0}}));
  w.warp_value = -33.36;
  EXPECT_DOUBLE_EQ(fields(w)["warp"]["bend"].get<double>(), -33.4);
  w.warp_rotate = "Vrtc";
  // Only the horizontal form of the arc is reported; the same bend with a vertical one gives no
  // warp field.
  EXPECT_FALSE(fields(w).contains("warp"));

  psdw::EngineSpec e;
  e.runs = {{4, sized(10)}};
  // Shape type 1 marks paragraph text, which gets wrap and a box in canvas pixels.
  e.shape_type = 1;
  psdw::TextSpec p;
  p.text = "para";
  p.engine_data = psdw::engine_data(e);
  p.bounds = std::array<double, 4>{0, 0, 100, 50};
  p.xx = 2;
  p.tx = 10;
  p.ty = 20;
  auto f = fields(p);
  EXPECT_EQ(f["wrap"], true);
  // centre (50, 25) -> (110, 45); w = 200, h = 50
  EXPECT_EQ(f["paraBoxPx"], (ojson{10.0, 20.0, 200.0, 50.0}));

  auto td = parse(p);
  auto box = td.engine_box(400, 100);
  ASSERT_TRUE(box);
  // The pixel box divided by the 400 x 100 canvas: 10 / 400, 20 / 100, 200 / 400 and 50 / 100.
  EXPECT_DOUBLE_EQ((*box)[0], 0.025);
  EXPECT_DOUBLE_EQ((*box)[1], 0.2);
  EXPECT_DOUBLE_EQ((*box)[2], 0.5);
  EXPECT_DOUBLE_EQ((*box)[3], 0.5);
  // The box now runs from x = 1000 to 1200 on a canvas 400 wide, so no part of it is visible and
  // there is no box.
  p.tx = 1000;  // wholly right of the canvas
  EXPECT_FALSE(parse(p).engine_box(400, 100));
}

TEST(Style, LineHeightAndScales) {
  psdw::EngineSpec e;
  psdw::Style s = sized(20);
  s.auto_leading = false;
  s.leading = 30;
  s.hscale = 1.2;
  s.vscale = 0.9;
  e.runs = {{4, s}};
  psdw::TextSpec t;
  t.text = "line";
  t.engine_data = psdw::engine_data(e);
  auto f = fields(t);
  // With automatic leading off, the line height is leading over size, 30 / 20.
  EXPECT_DOUBLE_EQ(f["lineHeight"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(f["hScale"].get<double>(), 1.2);
  EXPECT_DOUBLE_EQ(f["vScale"].get<double>(), 0.9);
}

TEST(Style, BrokenEngineDataKeepsTextFields) {
  psdw::TextSpec t;
  t.text = "only text";
  t.engine_data = "garbage";
  t.xy = 1;
  t.xx = 0;
  auto f = fields(t);
  // Content and rotation come from the outer block, so they survive engine data that cannot be
  // parsed; fields that need its styles are left out.
  EXPECT_EQ(f["content"], "only text");
  EXPECT_TRUE(f.contains("rotDeg"));
  EXPECT_FALSE(f.contains("lineHeight"));
}

// ---------------------------------------------------------------- rotation guess

TEST(Rot90, Cases) {
  // x, w, h and fs are fractions of the canvas. The usual box is 40 by 200 pixels on this 1000 x
  // 1000 canvas, narrow and tall enough to hold upright letters turned sideways.
  auto entry = [](std::string content, double x, double w, double h, double fs) {
    return ojson{{"content", content}, {"x", x}, {"w", w}, {"h", h}, {"fontSizeFrac", fs}};
  };
  const double W = 1000, H = 1000;
  // Two characters are too few to conclude a rotation from the shape of the box.
  EXPECT_FALSE(psdtext::infer_rot90(entry("AB", 0.28, 0.04, 0.2, 0.03), std::nullopt, W, H));
  // Without the optional pair the side decides the direction: a box left of the middle gives -90
  // and one right of it gives 90.
  EXPECT_EQ(psdtext::infer_rot90(entry("VERTICAL", 0.28, 0.04, 0.2, 0.03), std::nullopt, W, H), -90);
  EXPECT_EQ(psdtext::infer_rot90(entry("VERTICAL", 0.7, 0.04, 0.2, 0.03), std::nullopt, W, H), 90);
  // The optional pair can overrule the side: the same left-hand box now gives 90.
  EXPECT_EQ(psdtext::infer_rot90(entry("VERTICAL", 0.28, 0.04, 0.2, 0.03), std::pair{100.0, 10.0}, W, H), 90);
  EXPECT_EQ(psdtext::infer_rot90(entry("VERTICAL", 0.7, 0.04, 0.2, 0.03), std::pair{100.0, 95.0}, W, H), 90);
  EXPECT_FALSE(psdtext::infer_rot90(entry("TWO\rLINES", 0.28, 0.04, 0.2, 0.03), std::nullopt, W, H));
  // 100 by 200 pixels is not narrow enough, and below, a font 150 pixels high cannot stand across
  // a box 40 wide.
  EXPECT_FALSE(psdtext::infer_rot90(entry("WIDE BOX", 0.28, 0.1, 0.2, 0.03), std::nullopt, W, H));
  EXPECT_FALSE(psdtext::infer_rot90(entry("BIG FONT", 0.28, 0.04, 0.2, 0.15), std::nullopt, W, H));
  auto wrapped = entry("VERTICAL", 0.28, 0.04, 0.2, 0.03);
  wrapped["wrap"] = true;
  EXPECT_FALSE(psdtext::infer_rot90(wrapped, std::nullopt, W, H));
}
