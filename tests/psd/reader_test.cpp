/*
 * Checks the PSD parser and the plane decoders against byte streams, largely generated by psdw
 * from a document description. The first tests compare parsed header and layer fields with the
 * values written, and the hostile ones alter counts and lengths or cut the data and expect
 * psd::kCorrupt. The later tests skip the document and feed packbits, decode_plane and PlaneReader
 * directly. There, data that ends early is often padded with zeros, while a broken structure is an
 * error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "psd/psd.hpp"
#include "support/psd_writer.hpp"

using psdw::Bytes;
using psdw::Comp;

namespace {

psdw::Doc small_doc() {
  psdw::Doc d;
  d.width = 4;
  d.height = 3;
  return d;
}

// On failure this records an EXPECT and returns an empty Psd, so a test that indexes layers
// without an ASSERT on their number relies on the parse having worked.
psd::Psd must_parse(const psdw::Doc& d) {
  auto r = psd::parse(psdw::write(d));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : psd::Psd{};
}

// Of every 21 bytes the first 7 are 0x55 and the other 14 are noise: i = 7 gives 1 and is noise, i
// = 21 gives 3 % 3 = 0 and starts the next run.
Bytes plane_of(std::uint32_t w, std::uint32_t h, int seed) {
  Bytes p(std::size_t(w) * h);
  std::mt19937 rng(seed);
  // Mixed runs and noise so PackBits uses both run kinds.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = (i / 7) % 3 == 0 ? 0x55 : std::uint8_t(rng());
  return p;
}

}  // namespace

// ---------------------------------------------------------------- header

struct HeaderCase {
  const char* name;
  Bytes bytes;
  const char* error;  // nullptr: accepted
};

class Header : public testing::TestWithParam<HeaderCase> {};

// The streamed r.error() is evaluated only if the check fails, so it is not called on a result
// that holds a value.
TEST_P(Header, GivesItsText) {
  auto r = psd::parse(GetParam().bytes);
  if (!GetParam().error) {
    EXPECT_TRUE(r.has_value()) << r.error();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), GetParam().error);
  }
}

namespace {
Bytes doc_bytes(std::uint16_t version, std::uint16_t depth, std::uint16_t mode, std::uint32_t w = 4,
                std::uint32_t h = 3) {
  psdw::Doc d;
  d.version = version;
  d.depth = depth;
  d.mode = mode;
  d.width = w;
  d.height = h;
  return psdw::write(d);
}
Bytes truncated(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
}  // namespace

// Eight-bit greyscale (mode 1) and RGB (mode 3) are accepted. The header takes 26 bytes, so cuts
// at 13 and 20 fall inside it, while 30 also keeps the colour-mode length and ends before the
// resource length. A wrong signature gives kNotPsd, but three bytes are too few to hold one and
// count as corrupt. Case names become test names, which googletest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Reader, Header,
    testing::Values(HeaderCase{"three_bytes", {'8', 'B', 'P'}, psd::kCorrupt},
                    HeaderCase{"version3", doc_bytes(3, 8, 3), psd::kCorrupt},
                    HeaderCase{"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}, psd::kNotPsd},
                    HeaderCase{"rgb16", doc_bytes(1, 16, 3), psd::kBadMode},
                    HeaderCase{"cmyk8", doc_bytes(1, 8, 4), psd::kBadMode},
                    HeaderCase{"gray16", doc_bytes(1, 16, 1), psd::kBadMode},
                    HeaderCase{"gray8", doc_bytes(1, 8, 1), nullptr},
                    HeaderCase{"psb", doc_bytes(2, 8, 3), nullptr},
                    HeaderCase{"thirteen_bytes", truncated(doc_bytes(1, 8, 3), 13), psd::kCorrupt},
                    HeaderCase{"cut_in_header", truncated(doc_bytes(1, 8, 3), 20), psd::kCorrupt},
                    HeaderCase{"zero_width", doc_bytes(1, 8, 3, 0, 3), psd::kCorrupt},
                    HeaderCase{"zero_height", doc_bytes(1, 8, 3, 4, 0), psd::kCorrupt},
                    HeaderCase{"cut_in_resources", truncated(doc_bytes(1, 8, 3), 30), psd::kCorrupt}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Reader, GreyscaleAndPsbFlags) {
  auto d = small_doc();
  d.mode = 1;
  d.channels = 1;
  auto p = must_parse(d);
  EXPECT_TRUE(p.is_gray);
  EXPECT_FALSE(p.is_psb);
  EXPECT_EQ(p.width, 4u);
  EXPECT_EQ(p.height, 3u);
  EXPECT_EQ(p.channels, 1);
  d.version = 2;
  EXPECT_TRUE(must_parse(d).is_psb);
}

TEST(Reader, DocumentWithoutLayerSection) {
  for (std::uint16_t v : {1, 2}) {
    auto d = small_doc();
    d.version = v;
    d.no_layer_section = true;
    d.image_resources = Bytes(10, 7);
    auto p = must_parse(d);
    // The offset comes to 48 for version 1 and 52 for version 2, whose section length field is 8
    // bytes wide.
    EXPECT_TRUE(p.layers.empty());
    EXPECT_FALSE(p.merged_alpha);
    // 26 header + 4 colour-mode length + 4 + 10 resources + the length field.
    EXPECT_EQ(p.image_data_offset, 26u + 4 + 4 + 10 + (v == 2 ? 8 : 4));
  }
}

// The sign of the stored layer count carries the flag and its magnitude the number, so -3 still
// means three layers.
TEST(Reader, NegativeCountMeansMergedAlpha) {
  auto d = small_doc();
  for (int i = 0; i < 3; ++i) d.layers.push_back(psdw::solid_layer("L" + std::to_string(i), 0, 0, 2, 2, 1, 2, 3));
  d.negative_count = true;
  auto p = must_parse(d);
  ASSERT_EQ(p.layers.size(), 3u);
  EXPECT_TRUE(p.merged_alpha);
  EXPECT_EQ(p.layers[2].name, "L2");
  d.negative_count = false;
  EXPECT_FALSE(must_parse(d).merged_alpha);
}

TEST(Reader, RecordFields) {
  auto d = small_doc();
  // The numbers are left, top, width and height, so right is 1 + 3 = 4 and bottom is 2 + 1 = 3.
  auto l = psdw::solid_layer("A", 1, 2, 3, 1, 9, 9, 9);
  l.blend = "mul ";
  l.opacity = 77;
  l.clipping = 1;
  l.flags = 2;
  l.blocks.push_back(psdw::fill_opacity(66));
  d.layers.push_back(l);
  auto adj = psdw::solid_layer("adj", 0, 0, 1, 1, 0, 0, 0);
  adj.blocks.push_back(psdw::key_only("levl"));
  d.layers.push_back(adj);
  auto placed = psdw::solid_layer("placed", 0, 0, 1, 1, 0, 0, 0);
  placed.blocks.push_back(psdw::key_only("SoLd"));
  d.layers.push_back(placed);
  auto clip2 = psdw::solid_layer("c2", 0, 0, 1, 1, 0, 0, 0);
  clip2.clipping = 2;  // only the value 1 means clipped
  d.layers.push_back(clip2);
  auto p = must_parse(d);
  ASSERT_EQ(p.layers.size(), 4u);
  const auto& a = p.layers[0];
  EXPECT_EQ(a.top, 2);
  EXPECT_EQ(a.left, 1);
  EXPECT_EQ(a.bottom, 3);
  EXPECT_EQ(a.right, 4);
  EXPECT_EQ(a.blend_key, "mul ");
  EXPECT_EQ(a.opacity, 77);
  EXPECT_EQ(a.fill_opacity, 66);
  EXPECT_TRUE(a.clipping);
  EXPECT_TRUE(a.hidden);
  EXPECT_FALSE(a.is_adjustment);
  ASSERT_EQ(a.channels.size(), 4u);
  EXPECT_EQ(a.channels[0].id, -1);
  EXPECT_EQ(a.channels[3].id, 2);
  // Without a fill opacity block the reader reports 255, fully opaque.
  EXPECT_EQ(p.layers[1].fill_opacity, 255);
  EXPECT_TRUE(p.layers[1].is_adjustment);
  EXPECT_TRUE(p.layers[2].is_placed);
  EXPECT_FALSE(p.layers[3].clipping);
  // Channel offsets point at the data as written, in record order.
  EXPECT_EQ(a.channels[1].offset, a.channels[0].offset + a.channels[0].length);
  EXPECT_EQ(p.layers[1].channels[0].offset, a.channels[3].offset + a.channels[3].length);
}

// Keys are four bytes long, so the trailing blank of "mul " or "sat " is part of the key and must
// survive parsing.
TEST(Reader, EveryBlendKeyIsKeptAsStored) {
  const char* keys[] = {"norm", "mul ", "scrn", "colr", "dark", "lite", "over", "sLit", "hLit", "sat ", "pass",
                        "diss", "diff", "hue ", "lum ", "idiv", "lbrn", "vLit", "lLit", "pLit", "hMix", "smud",
                        "fsub", "fdiv", "lddg", "dkCl", "lgCl", "div "};
  auto d = small_doc();
  for (const char* k : keys) {
    auto l = psdw::solid_layer(k, 0, 0, 1, 1, 0, 0, 0);
    l.blend = k;
    d.layers.push_back(l);
  }
  auto p = must_parse(d);
  ASSERT_EQ(p.layers.size(), std::size(keys));
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(p.layers[i].blend_key, keys[i]);
}

// In a PSB the length of an Lr16 block takes 8 bytes, but that of luni still takes 4. A reader
// using one width for both would lose its place at one of them and leave the name as "pascal".
TEST(Reader, PsbWideKeysOnlyForTheirBlocks) {
  auto d = small_doc();
  d.version = 2;
  auto l = psdw::solid_layer("pascal", 0, 0, 2, 2, 1, 1, 1, 255, Comp::Rle, true);
  l.blocks.push_back(psdw::Block{"Lr16", Bytes(9, 0xEE)});
  l.blocks.push_back(psdw::luni_utf8("Lớp một"));
  d.layers.push_back(l);
  auto p = must_parse(d);
  ASSERT_EQ(p.layers.size(), 1u);
  EXPECT_EQ(p.layers[0].name, "Lớp một");
}

struct NameCase {
  const char* label;
  std::string pascal;
  std::optional<std::u16string> luni;
  std::string expected;
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, Read) {
  auto d = small_doc();
  auto l = psdw::solid_layer(GetParam().pascal, 0, 0, 1, 1, 0, 0, 0);
  if (GetParam().luni) l.blocks.push_back(psdw::luni(*GetParam().luni));
  d.layers.push_back(l);
  EXPECT_EQ(must_parse(d).layers[0].name, GetParam().expected);
}

// The Unicode name wins unless it holds nothing but NULs. Pascal bytes are read as Latin-1, NULs
// are dropped and outer blanks trimmed, so the 8 bytes of the blanks case shrink to "abc". A lone
// surrogate becomes U+FFFD, which is EF BF BD in UTF-8. Explicit lengths keep the NULs inside the
// literals, and the split literals stop the hex escapes from swallowing the b that follows.
INSTANTIATE_TEST_SUITE_P(
    Reader, Names,
    testing::Values(NameCase{"luni_wins", "Mau", psdw::u16("Mẫu ảnh cưới"), "Mẫu ảnh cưới"},
                    NameCase{"luni_all_nul", "Pascal", std::u16string(3, u'\0'), "Pascal"},
                    NameCase{"luni_trailing_nul", "P", std::u16string(u"Tên\0\0", 5), "Tên"},
                    NameCase{"nul_and_blanks", std::string("  ab\0c  ", 8), std::nullopt, "abc"},
                    NameCase{"latin1", "Caf\xE9", std::nullopt, "Café"},
                    NameCase{"unpaired_surrogate", "P", std::u16string(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b"},
                    NameCase{"empty", "", std::nullopt, ""}),
    [](const auto& i) { return std::string(i.param.label); });

TEST(Reader, LuniCountLimitsUnits) {
  auto d = small_doc();
  auto l = psdw::solid_layer("P", 0, 0, 1, 1, 0, 0, 0);
  auto b = psdw::luni(u"abcdef");
  // The count is a big-endian 32-bit number, so byte 3 is its lowest: 6 becomes 2 and the units
  // after "ab" are ignored.
  b.data[3] = 2;  // count 2
  l.blocks.push_back(b);
  d.layers.push_back(l);
  EXPECT_EQ(must_parse(d).layers[0].name, "ab");
}

// mask_state is 0 for a mask in use, 1 for a disabled one and 2 for none. Twelve bytes of mask
// data also count as none, because a rectangle of four 32-bit values takes 16.
TEST(Reader, MaskStates) {
  auto d = small_doc();
  auto none = psdw::solid_layer("none", 0, 0, 2, 2, 0, 0, 0);
  auto on = none;
  psdw::add_mask(on, 0, 0, 2, 2, Bytes(4, 9), 255);
  auto off = none;
  psdw::add_mask(off, 1, 1, 3, 4, Bytes(6, 9), 0, true);
  auto short_mask = none;
  short_mask.mask = psdw::Mask{0, 0, 2, 2, 0, 0, 12};  // too short to hold a rectangle
  d.layers = {none, on, off, short_mask};
  auto p = must_parse(d);
  EXPECT_EQ(p.layers[0].mask_state, 2);
  EXPECT_EQ(p.layers[1].mask_state, 0);
  EXPECT_EQ(p.layers[1].mask_default, 255);
  EXPECT_EQ(p.layers[2].mask_state, 1);
  EXPECT_EQ(p.layers[2].mask_top, 1);
  EXPECT_EQ(p.layers[2].mask_right, 3);
  EXPECT_EQ(p.layers[2].mask_bottom, 4);
  EXPECT_EQ(p.layers[3].mask_state, 2);
}

// The section number is the type stored in the layer's block: 3 for the end marker, 1 for an open
// group, 2 for a closed one, and 0 when there is no such block. An lsdk block, whose first four
// bytes hold the type, must be read too.
TEST(Reader, SectionBlocks) {
  auto d = small_doc();
  d.layers = {psdw::group_end_marker(), psdw::solid_layer("a", 0, 0, 1, 1, 0, 0, 0), psdw::group_record("G"),
              psdw::group_record("H", true)};
  auto lsdk = psdw::solid_layer("k", 0, 0, 1, 1, 0, 0, 0);
  lsdk.blocks.push_back(psdw::Block{"lsdk", {0, 0, 0, 1, '8', 'B', 'I', 'M', 'p', 'a', 's', 's'}});
  d.layers.push_back(lsdk);
  auto p = must_parse(d);
  EXPECT_EQ(p.layers[0].section, 3u);
  EXPECT_EQ(p.layers[1].section, 0u);
  EXPECT_EQ(p.layers[2].section, 1u);
  EXPECT_EQ(p.layers[3].section, 2u);
  EXPECT_EQ(p.layers[4].section, 1u);
}

// A bad signature ends the blocks of its own record, not the parse. The second layer is still
// found because the record's extra length, not its blocks, marks where the record ends.
TEST(Reader, BlocksAreCutAtTheRecordEndAndStopAtUnknownSignatures) {
  auto d = small_doc();
  auto l = psdw::solid_layer("cut", 0, 0, 1, 1, 0, 0, 0);
  l.blocks.push_back(psdw::Block{"xxxx", Bytes(2, 0), "JUNK"});  // stops the loop
  l.blocks.push_back(psdw::luni_utf8("never read"));
  d.layers.push_back(l);
  auto l2 = psdw::solid_layer("long", 0, 0, 1, 1, 0, 0, 0);
  auto lu = psdw::luni_utf8("dài");
  lu.declared_length = 1'000'000;  // runs past the record: cut at its end
  l2.blocks.push_back(lu);
  d.layers.push_back(l2);
  auto p = must_parse(d);
  EXPECT_EQ(p.layers[0].name, "cut");
  EXPECT_EQ(p.layers[1].name, "dài");
}

// A channel length is not cut to fit as a block length is: one that runs past the file rejects the
// whole document, including the good first layer.
TEST(Reader, ChannelPastTheEndFailsTheWholeParse) {
  auto d = small_doc();
  d.layers.push_back(psdw::solid_layer("ok", 0, 0, 1, 1, 0, 0, 0));
  auto l = psdw::solid_layer("bad", 0, 0, 1, 1, 0, 0, 0);
  l.channels[1].declared_length = 1'000'000;
  d.layers.push_back(l);
  auto r = psd::parse(psdw::write(d));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), psd::kCorrupt);
}

TEST(Reader, TextBlockIsParsedOntoTheLayer) {
  auto d = small_doc();
  auto l = psdw::solid_layer("t", 0, 0, 1, 1, 0, 0, 0);
  psdw::TextSpec t;
  t.text = "Xin chào";
  l.blocks.push_back(psdw::tysh_block(t));
  d.layers.push_back(l);
  auto bad = psdw::solid_layer("t2", 0, 0, 1, 1, 0, 0, 0);
  bad.blocks.push_back(psdw::tysh_block(t));
  bad.blocks.push_back(psdw::Block{"TySh", Bytes(10, 0)});  // a later block replaces, even with nothing
  d.layers.push_back(bad);
  auto p = must_parse(d);
  ASSERT_TRUE(p.layers[0].text);
  EXPECT_EQ(p.layers[0].text->text, "Xin chào");
  EXPECT_FALSE(p.layers[1].text);
}

// ---------------------------------------------------------------- hostile

struct HostileCase {
  const char* name;
  // Being a function, it builds the bytes when the test runs, not while the suite is being
  // registered.
  std::function<Bytes()> make;
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, FailsWithTheCorruptText) {
  auto r = psd::parse(GetParam().make());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), psd::kCorrupt);
}

namespace {
// The bytes of a document with one small layer, then `edit` applied.
Bytes edited(std::function<void(Bytes&, std::size_t)> edit) {
  // edit receives the offset of the layer count, which is 42. The length of the whole layer
  // section is at 34 and that of the layer info at 38. It may resize the bytes as well as change
  // them.
  auto d = small_doc();
  d.layers.push_back(psdw::solid_layer("x", 0, 0, 1, 1, 0, 0, 0));
  Bytes b = psdw::write(d);
  // The layer count follows: header 26, colour 4, resources 4, lengths 4 + 4.
  edit(b, 26 + 4 + 4 + 4 + 4);
  return b;
}
}  // namespace

// The layer count becomes 0x7FFF = 32767 though one record exists. That record starts at at + 2,
// so its channel count, after 16 bytes of bounds, is at at + 18 and becomes 65535. A top byte of
// 0x7F turns a 32-bit length into more than two billion.
INSTANTIATE_TEST_SUITE_P(
    Reader, Hostile,
    testing::Values(
        HostileCase{"huge_layer_count",
                    [] { return edited([](Bytes& b, std::size_t at) { b[at] = 0x7F, b[at + 1] = 0xFF; }); }},
        HostileCase{"huge_channel_count",
                    [] { return edited([](Bytes& b, std::size_t at) { b[at + 18] = 0xFF, b[at + 19] = 0xFF; }); }},
        HostileCase{"huge_extra_length",
                    [] {
                      // record: 16 bounds + 2 count + 4 x 6 channels + 12 = extra length at +54
                      return edited([](Bytes& b, std::size_t at) { b[at + 2 + 54] = 0x7F; });
                    }},
        HostileCase{"huge_layer_section",
                    [] { return edited([](Bytes& b, std::size_t at) { b[at - 8] = 0x7F; }); }},
        HostileCase{"cut_in_record", [] {
                      // This leaves 28 bytes of the record: bounds and channel count take 18, one
                      // 6-byte channel entry fits, and the second breaks off after 4.
                      return edited([](Bytes& b, std::size_t at) { b.resize(at + 30); });
                    }}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- planes

TEST(Packbits, CornerCases) {
  // A header byte up to 0x7F copies header + 1 bytes, 0x81 and above repeat the next byte 257 -
  // header times, and 0x80 does nothing. So 0xFD gives 257 - 253 = 4 sevens. Output past the
  // target is dropped, and what the input does not fill becomes zero.
  struct Case {
    Bytes in;
    std::size_t target;
    Bytes out;
  } cases[] = {
      {{0xFD, 0x07}, 4, {7, 7, 7, 7}},
      {{0x02, 0x01, 0x02, 0x03, 0x04}, 2, {1, 2}},
      {{}, 3, {0, 0, 0}},
      {{0x80}, 2, {0, 0}},
      {{0x80, 0x00, 0x05}, 1, {5}},
      {{0x03, 0x01}, 4, {1, 0, 0, 0}},     // literal cut short by the input
      {{0xFE}, 2, {0, 0}},                 // a repeat header as the last byte
      {{0x81, 0x09}, 3, {9, 9, 9}},        // a run of 128 cut to the target
  };
  for (const auto& c : cases) {
    Bytes out;
    psd::packbits(c.in, out, c.target);
    EXPECT_EQ(out, c.out);
  }
  // The target is the total size of the output, not the amount to add: two bytes are already
  // there, the literal adds 3, and one zero pads to 4.
  Bytes keep = {1, 2};
  psd::packbits(Bytes{0x00, 0x03}, keep, 4);
  EXPECT_EQ(keep, (Bytes{1, 2, 3, 0}));
}

struct PlaneCase {
  const char* name;
  Comp comp;
  bool psb;
};

class Planes : public testing::TestWithParam<PlaneCase> {};

TEST_P(Planes, RoundTrip) {
  const std::uint32_t w = 37, h = 11;
  Bytes plane = plane_of(w, h, 5);
  // Writer and decoder must get the same psb flag, because PackBits row counts take 4 bytes in a
  // PSB and 2 otherwise.
  auto c = psdw::channel(0, plane, w, h, GetParam().comp, GetParam().psb);
  auto r = psd::decode_plane(c.data, w, h, GetParam().psb);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, plane);
}

INSTANTIATE_TEST_SUITE_P(Reader, Planes,
                         testing::Values(PlaneCase{"raw", Comp::Raw, false}, PlaneCase{"rle", Comp::Rle, false},
                                         PlaneCase{"rle_psb", Comp::Rle, true}, PlaneCase{"zip", Comp::Zip, false},
                                         PlaneCase{"zip_pred", Comp::ZipPred, false},
                                         PlaneCase{"zip_pred_psb", Comp::ZipPred, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(DecodePlane, EdgeCases) {
  // Raw 2 x 2 with three bytes: padded with zero.
  auto r = psd::decode_plane(Bytes{0, 0, 1, 2, 3}, 2, 2, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{1, 2, 3, 0}));
  // Fewer than two bytes: zeros.
  r = psd::decode_plane(Bytes{0}, 3, 1, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Bytes(3, 0));
  // ZIP with prediction of the row 10 05 05 05.
  Bytes zp = {0, 3};
  auto z = psdw::zlib(Bytes{0x10, 0x05, 0x05, 0x05});
  zp.insert(zp.end(), z.begin(), z.end());
  r = psd::decode_plane(zp, 4, 1, false);
  ASSERT_TRUE(r);
  // Stored bytes are differences from the left neighbour, in hex: 10, 10 + 05 = 15, 15 + 05 = 1A,
  // 1A + 05 = 1F.
  EXPECT_EQ(*r, (Bytes{0x10, 0x15, 0x1A, 0x1F}));
  // A short ZIP stream is padded with zeros.
  Bytes zs = {0, 2};
  // This stream is complete and merely short, so it is padded; one that breaks off is an error.
  z = psdw::zlib(Bytes{1, 2});
  zs.insert(zs.end(), z.begin(), z.end());
  r = psd::decode_plane(zs, 2, 2, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{1, 2, 0, 0}));
  // PackBits rows are cut or padded to the width; a count past the end is cut.
  r = psd::decode_plane(Bytes{0, 1, 0, 4, 0, 9, 0x02, 1, 2, 3, 0x00, 4}, 2, 2, false);
  ASSERT_TRUE(r);
  // The row counts are 4 and 9. Row one unpacks to 1, 2, 3 and loses the 3; row two claims 9 bytes
  // where 2 remain, unpacks to 4 and gains a zero.
  EXPECT_EQ(*r, (Bytes{1, 2, 4, 0}));
}

TEST(DecodePlane, Failures) {
  // For two rows the PackBits table needs 2 * 2 = 4 bytes, or 2 * 4 = 8 in a PSB; the first two
  // cases supply 1 and 3.
  const Bytes cases[] = {
      {0, 1, 0},                 // PackBits table cut short
      {0, 1, 0, 0, 0},           // PSB needs 4-byte entries: checked below
      {0, 2, 1, 2, 3, 4},        // not a zlib stream
      {0, 4, 0, 0},              // unknown compression
      {0xFF, 0xFF, 1},           // unknown compression
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bool psb = i == 1;
    auto r = psd::decode_plane(cases[i], 2, 2, psb);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), psd::kCorrupt);
  }
  // A stream cut before the plane is complete fails.
  Bytes plane = plane_of(64, 64, 1);
  auto c = psdw::channel(0, plane, 64, 64, Comp::Zip);
  c.data.resize(c.data.size() / 2);
  EXPECT_FALSE(psd::decode_plane(c.data, 64, 64, false));
  // A plane too large to allocate is refused, not attempted.
  auto big = psd::decode_plane(Bytes{0, 0}, 300000, 300000, true);
  // 300000 * 300000 is 90 billion bytes, which does not fit in 32 bits, so the size must be
  // computed in a wider type. The lack of data is not what fails here, since short raw data is
  // padded.
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), psd::kCorrupt);
}

TEST(DecodePlane, ZipStopsOnceThePlaneIsProduced) {
  // A stream that would give far more than the plane, damaged after the
  // plane's bytes: the damage is never reached.
  Bytes data(4 << 20);
  std::mt19937 rng(3);
  for (auto& b : data) b = std::uint8_t(rng());
  auto z = psdw::zlib(data);
  Bytes ch = {0, 2};
  ch.insert(ch.end(), z.begin(), z.end());
  // Random bytes hardly compress, so the damage starts about 2 MiB into the stream, far behind the
  // part that yields the first 100 * 10 = 1000 bytes.
  for (std::size_t i = ch.size() / 2; i < ch.size(); ++i) ch[i] ^= 0x5A;
  auto r = psd::decode_plane(ch, 100, 10, false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Bytes(data.begin(), data.begin() + 1000));
}

TEST(PlaneReader, SkipAndNextAgreeWithWholePlane) {
  const std::uint32_t w = 9, h = 20;
  Bytes plane = plane_of(w, h, 9);
  for (Comp comp : {Comp::Raw, Comp::Rle, Comp::Zip, Comp::ZipPred}) {
    auto c = psdw::channel(0, plane, w, h, comp);
    psd::PlaneReader pr;
    ASSERT_TRUE(pr.open(c.data, w, h, false));
    // Skipping 7 rows must leave the reader at row 7, counted from 0: bytes 63 to 71 at width 9.
    // PackBits rows differ in packed length and ZIP data has to be inflated up to that point, so
    // each compression reaches the row in its own way.
    ASSERT_TRUE(pr.skip(7));
    auto row = pr.next();
    ASSERT_TRUE(row);
    EXPECT_EQ(Bytes(row->begin(), row->end()), Bytes(plane.begin() + 7 * w, plane.begin() + 8 * w));
  }
}
