/*
 * Checks that a resolution in dots per inch can be written into JPEG and PNG bytes without
 * disturbing anything else. Small byte builders assemble inputs and expected outputs by hand, and
 * the tests compare them with what imagedpi returns: JPEG segments placed after the start marker,
 * PNG chunks placed after IHDR, and damaged or foreign input. A further test looks at the plan
 * from which the stamped copy is built. The last group encodes real images with libvips, stamps
 * them and has separate command-line programs read the resolution back, then stamps every prefix
 * of such images.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vips/vips8>
#include <zlib.h>

#include "imagedpi/imagedpi.hpp"
#include "support/temp_dir.hpp"

// Handed to posix_spawnp in run(), so a reader program starts with the same environment as the
// test.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Joins the parts in the order given. An empty part adds nothing, so a test can spell out a whole
// file as a list of segments.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length is passed explicitly because several literals hold zero bytes: "Exif\0\0" is 6 bytes
// here, while strlen would stop at 4.
Bytes str(const char* s, std::size_t n) { return Bytes(s, s + n); }

// A marker segment: FF, marker, big-endian length, payload.
Bytes seg(std::uint8_t marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the marker: the 14-byte JFIF payload gives
  // 16, written 00 10. The field has 16 bits, so a payload may be at most 65533 bytes.
  const std::size_t len = payload.size() + 2;
  Bytes s = {0xFF, marker, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};
// What browsers write: JFIF 1.1, aspect-ratio only, density 1:1.
const Bytes kBrowserApp0 = seg(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
// A camera's Exif block stating 72 dpi (its contents are never read).
const Bytes kCameraExif = seg(0xE1, cat({str("Exif\0\0", 6), {0x4D, 0x4D, 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}}));
// One table byte and 64 entries, the size of an 8-bit quantisation table. The values are filler:
// these hand-built JPEGs are compared byte by byte and never decoded.
const Bytes kDqt = seg(0xDB, Bytes(65, 0x01));
// Baseline frame header: 8 bits per sample, 16 by 16 pixels, one component.
const Bytes kSof0 = seg(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
// The same payload under the progressive marker, so a difference in the result could come only
// from the marker byte.
const Bytes kSof2 = seg(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
const Bytes kDht = seg(0xC4, Bytes(20, 0x02));
const Bytes kSos = seg(0xDA, {1, 1, 0, 0, 0x3F, 0});
// Entropy-coded data that happens to look like a JFIF segment: it lies
// after the start of scan and must never be touched.
const Bytes kScan = cat({{0x12, 0x34}, seg(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}), {0x56}});

// Keeps the low 16 bits, so callers pass a value already limited to 65535. 300 becomes 01 2C.
Bytes be16(std::uint32_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// The complete 18-byte JFIF segment expected when one has to be inserted: 2 marker bytes plus the
// stated length of 16. The unit byte is 1, dots per inch, both densities are equal and there is no
// thumbnail. The argument is the effective value, after limiting.
Bytes jfif_bytes(std::uint32_t e) {
  return cat({{0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01}, be16(e), be16(e), {0, 0}});
}

// The complete 76-byte Exif segment, 2 marker bytes plus the length 0x4A = 74. Offsets count from
// the "MM" header at byte 10. The directory starts at 8 and takes 2 + 3 * 12 + 4 = 42 bytes, so
// the two resolution fractions lie at 50 (0x32) and 58 (0x3A). Both are e/1, and the third entry
// sets the unit to 2, inches. Changing the number of entries moves both offsets.
Bytes exif_bytes(std::uint32_t e) {
  return cat({{0xFF, 0xE1, 0x00, 0x4A, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00},
              {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x03},
              {0x01, 0x1A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32},
              {0x01, 0x1B, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3A},
              {0x01, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00},
              {0x00, 0x00, 0x00, 0x00},
              be32(e),
              {0, 0, 0, 1},
              be32(e),
              {0, 0, 0, 1}});
}

// Without a count the slice runs to the end. There is no range check, so from and from + n must
// lie within b; tests that slice a result at fixed offsets first assert its size or rely on a
// known minimum.
Bytes sub(const Bytes& b, std::size_t from, std::size_t n = std::string::npos) {
  if (n == std::string::npos) n = b.size() - from;
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// ------------------------------------------------------------ PNG helpers

const Bytes kSig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Builds length, type, data and CRC. The type must have four characters. The length covers the
// data alone, while the CRC covers type and data, hence the start at byte 4, past the length
// field.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes c = be32(static_cast<std::uint32_t>(data.size()));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, c.data() + 4, static_cast<uInt>(c.size() - 4));
  auto b = be32(static_cast<std::uint32_t>(crc));
  c.insert(c.end(), b.begin(), b.end());
  return c;
}

// A 4 by 4 image with 8 bits per channel in RGB. The whole chunk is 4 + 4 + 13 + 4 = 25 bytes, so
// in a normal file the next chunk starts at 8 + 25 = 33.
const Bytes kIhdr = chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0});
// Filler rather than a valid compressed stream; the tests using it look at where chunks end up,
// not at pixels.
const Bytes kIdat = chunk("IDAT", Bytes(30, 0x55));
const Bytes kIend = chunk("IEND", {});
// 2835 pixels per metre is about 72 dpi, distinct from the 11811 that a 300 dpi stamp writes, so a
// leftover old chunk shows up in the comparison.
const Bytes kOldPhys = chunk("pHYs", cat({be32(2835), be32(2835), {1}}));

// ------------------------------------------------------------ tests

struct DpiRow {
  // The requested value, the value after limiting it to 1..65535, and that limited value in pixels
  // per metre.
  std::uint32_t dpi, effective, ppm;
};

class Resolution : public ::testing::TestWithParam<DpiRow> {};

TEST_P(Resolution, EffectiveValueAndPixelsPerMetre) {
  const auto& r = GetParam();
  EXPECT_EQ(imagedpi::effective_dpi(r.dpi), r.effective);
  // The conversion is given the limited value, whereas phys_chunk below gets the raw one and has
  // to apply the limit itself.
  EXPECT_EQ(imagedpi::pixels_per_metre(r.effective), r.ppm);
  const Bytes c = imagedpi::phys_chunk(r.dpi);
  // 4 length + 4 type + 9 data + 4 CRC bytes. The slices below rely on this: x density at 8, y
  // density at 12, unit at 16, CRC at 17.
  ASSERT_EQ(c.size(), 21u);
  EXPECT_EQ(sub(c, 8, 4), be32(r.ppm));
  EXPECT_EQ(sub(c, 12, 4), be32(r.ppm));
  // The CRC covers type and data, as any PNG reader checks it.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), c.data() + 4, 13);
  EXPECT_EQ(sub(c, 17, 4), be32(static_cast<std::uint32_t>(crc)));
}

// Pixels per metre is dpi / 0.0254 rounded to nearest: 72 gives 2834.6 and so 2835, where
// truncation would give 2834, and 1 gives 39.37 and so 39. The first and last rows lie outside the
// range and must match the limits 1 and 65535.
INSTANTIATE_TEST_SUITE_P(Table, Resolution,
                         ::testing::Values(DpiRow{0, 1, 39}, DpiRow{1, 1, 39}, DpiRow{72, 72, 2835},
                                           DpiRow{96, 96, 3780}, DpiRow{300, 300, 11811},
                                           DpiRow{65535, 65535, 2580118}, DpiRow{70000, 65535, 2580118}));

TEST(Phys, ThreeHundredDpiChunkIsByteExact) {
  // Written out as literals, so the check doesn't lean on the helpers above. 0x2E23 is 11811, and
  // the last four bytes are the CRC.
  const Bytes want = {0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x2E,
                      0x23, 0x00, 0x00, 0x2E, 0x23, 0x01, 0x78, 0xA5, 0x3F, 0x76};
  EXPECT_EQ(imagedpi::phys_chunk(300), want);
}

TEST(Jpeg, BrowserJpegGainsExifAfterPatchedJfif) {
  const Bytes in = cat({kSoi, kBrowserApp0, kDqt, kSof0, kDht, kSos, kScan, kEoi});
  const Bytes out = imagedpi::stamp_dpi(in, 300);
  // The JFIF segment is patched in place, so the growth is exactly the 76-byte Exif segment.
  ASSERT_EQ(out.size(), in.size() + 76);
  // Unit and both densities patched, version and thumbnail size kept.
  Bytes app0 = kBrowserApp0;
  // Indexes count from the FF of the segment: 4 header bytes, 5 identifier bytes and 2 version
  // bytes put the unit at 11, the x density at 12 and the y density at 14. 300 is 0x012C.
  app0[11] = 1;
  app0[12] = 0x01, app0[13] = 0x2C, app0[14] = 0x01, app0[15] = 0x2C;
  EXPECT_EQ(sub(out, 2, app0.size()), app0);
  EXPECT_EQ(sub(out, 2 + app0.size(), 76), exif_bytes(300));
  // The rest must match to the last byte, including the JFIF look-alike inside the scan data.
  EXPECT_EQ(sub(out, 2 + app0.size() + 76), sub(in, 2 + app0.size()));
}

TEST(Jpeg, JfifAndExifKeepLengthAndChangeOnlyTheDensityFields) {
  const Bytes in = cat({kSoi, kBrowserApp0, kCameraExif, kDqt, kSof0, kSos, kScan, kEoi});
  const Bytes out = imagedpi::stamp_dpi(in, 300);
  ASSERT_EQ(out.size(), in.size());
  // Collects each differing position instead of checking the expected ones, so an unintended
  // change elsewhere fails too. Positions are file offsets, two more than the segment indexes
  // because of the start marker.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < in.size(); ++i)
    if (in[i] != out[i]) changed.push_back(i);
  // Unit 0->1 at 13, densities 00 01 -> 01 2C at 14..17.
  EXPECT_EQ(changed, (std::vector<std::size_t>{13, 14, 15, 16, 17}));
}

TEST(Jpeg, CameraExifWithoutJfifGainsOnlyJfif) {
  const Bytes in = cat({kSoi, kCameraExif, kDqt, kSof0, kSos, kScan, kEoi});
  const Bytes out = imagedpi::stamp_dpi(in, 300);
  // 18 bytes is the JFIF segment alone; the Exif segment already present stops a second one from
  // being added.
  ASSERT_EQ(out.size(), in.size() + 18);
  EXPECT_EQ(sub(out, 0, 2), kSoi);
  EXPECT_EQ(sub(out, 2, 18), jfif_bytes(300));
  EXPECT_EQ(sub(out, 20), sub(in, 2));  // the camera's Exif stays as it was
}

TEST(Jpeg, NeitherGainsJfifThenExifAfterTheStartMarker) {
  const Bytes in = cat({kSoi, kDqt, kSof0, kSos, kScan, kEoi});
  const Bytes out = imagedpi::stamp_dpi(in, 300);
  // 94 = 18 for JFIF + 76 for Exif. With the start marker in front, the original content resumes
  // at 2 + 94 = 96.
  ASSERT_EQ(out.size(), in.size() + 94);
  EXPECT_EQ(sub(out, 2, 18), jfif_bytes(300));
  EXPECT_EQ(sub(out, 20, 76), exif_bytes(300));
  EXPECT_EQ(sub(out, 96), sub(in, 2));
}

TEST(Jpeg, ProgressiveIsTreatedLikeBaselineAndScanDataIsUntouched) {
  // A JFIF-looking segment after the first start of scan does not count.
  const Bytes in = cat({kSoi, kDqt, kSof2, kDht, kSos, kScan, kDht, kSos, kScan, kEoi});
  const Bytes out = imagedpi::stamp_dpi(in, 300);
  ASSERT_EQ(out.size(), in.size() + 94);
  EXPECT_EQ(sub(out, 96), sub(in, 2));
}

TEST(Jpeg, DpiLimits) {
  // No frame header at all: the stamp doesn't depend on finding one.
  const Bytes in = cat({kSoi, kDqt, kSos, kEoi});
  // A JFIF density has two bytes, so 70000 must become 65535, and 0 must become 1. Both segments
  // have to carry the same limited value.
  for (auto [dpi, e] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {70000, 65535}}) {
    const Bytes out = imagedpi::stamp_dpi(in, dpi);
    EXPECT_EQ(sub(out, 2, 18), jfif_bytes(e)) << dpi;
    EXPECT_EQ(sub(out, 20, 76), exif_bytes(e)) << dpi;
  }
}

// The label also becomes the test's name, so labels must still differ once punctuation is replaced
// by underscores.
struct JpegRow {
  const char* what;
  Bytes in;
  Bytes want;
};

class JpegShapes : public ::testing::TestWithParam<JpegRow> {};

TEST_P(JpegShapes, Stamps300) { EXPECT_EQ(imagedpi::stamp_dpi(GetParam().in, 300), GetParam().want); }

// What an input with neither segment gains, in this order, directly after the start marker.
const Bytes kBoth = cat({jfif_bytes(300), exif_bytes(300)});
// Ends one byte into the y density, so there is no complete density to patch. The segment is
// expected to stay as it is, with a new one placed before it.
const Bytes kApp0Short = seg(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0});  // 11-byte payload
// Shares the APP0 marker with JFIF, so the identifier has to tell them apart.
const Bytes kJfxx = seg(0xE0, {'J', 'F', 'X', 'X', 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
// Unit and densities differ from both the browser segment and the stamp, so patching this one by
// mistake would be visible.
const Bytes kSecondJfif = seg(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 2, 0, 9, 0, 9, 0, 0});
// XMP shares the APP1 marker with Exif. The 29 bytes include the terminating zero of its
// identifier.
const Bytes kApp1NotExif = seg(0xE1, str("http://ns.adobe.com/xap/1.0/\0", 29));

// Takes its argument by value, so the shared constant it is called with stays unpatched.
Bytes patched(Bytes app0) {
  app0[11] = 1;
  app0[12] = 0x01, app0[13] = 0x2C, app0[14] = 0x01, app0[15] = 0x2C;
  return app0;
}

// Damaged inputs are still stamped, with their odd bytes kept behind the inserted segments. A
// length of 1 cannot even cover the two length bytes, so no next segment can be located; the JFIF
// segment behind it must be missed and a new one inserted in front.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegShapes,
    ::testing::Values(
        JpegRow{"start marker only", kSoi, cat({kSoi, kBoth})},
        JpegRow{"three bytes", {0xFF, 0xD8, 0xFF}, cat({kSoi, kBoth, {0xFF}})},
        JpegRow{"five bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, cat({kSoi, kBoth, {0xFF, 0xE0, 0x00}})},
        JpegRow{"JFIF payload too short", cat({kSoi, kApp0Short, kEoi}), cat({kSoi, kBoth, kApp0Short, kEoi})},
        JpegRow{"JFXX is not JFIF", cat({kSoi, kJfxx, kEoi}), cat({kSoi, kBoth, kJfxx, kEoi})},
        JpegRow{"first JFIF wins", cat({kSoi, kBrowserApp0, kSecondJfif, kEoi}),
                cat({kSoi, patched(kBrowserApp0), exif_bytes(300), kSecondJfif, kEoi})},
        JpegRow{"XMP is not Exif", cat({kSoi, kApp1NotExif, kEoi}), cat({kSoi, kBoth, kApp1NotExif, kEoi})},
        JpegRow{"segment running past the end stops the walk", cat({kSoi, {0xFF, 0xE1, 0x40, 0x00}, str("Exif\0\0", 6)}),
                cat({kSoi, kBoth, {0xFF, 0xE1, 0x40, 0x00}, str("Exif\0\0", 6)})},
        JpegRow{"length below 2 stops the walk", cat({kSoi, {0xFF, 0xE0, 0x00, 0x01}, kBrowserApp0}),
                cat({kSoi, kBoth, {0xFF, 0xE0, 0x00, 0x01}, kBrowserApp0})},
        JpegRow{"no marker byte stops the walk", cat({kSoi, {0x00}, kBrowserApp0}),
                cat({kSoi, kBoth, {0x00}, kBrowserApp0})},
        // The JFIF segment ends with fewer than 4 bytes after it: still found.
        JpegRow{"JFIF at the very end", cat({kSoi, kBrowserApp0, {0xFF, 0xD9}}),
                cat({kSoi, patched(kBrowserApp0), exif_bytes(300), {0xFF, 0xD9}})},
        // An Exif segment followed by fewer than 4 bytes ends the walk before
        // a later JFIF could be reached.
        JpegRow{"walk stops 3 bytes short", cat({kSoi, kCameraExif, {0xFF, 0xE0, 0x00}}),
                cat({kSoi, jfif_bytes(300), kCameraExif, {0xFF, 0xE0, 0x00}})}),
    [](const auto& info) {
      // GoogleTest accepts letters, digits and underscores in parameter names, so "JFXX is not
      // JFIF" becomes "JFXX_is_not_JFIF". The cast matters because isalnum is undefined for
      // negative char values.
      std::string n;
      for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

struct PngRow {
  const char* what;
  Bytes in;
  Bytes want;
};

class PngShapes : public ::testing::TestWithParam<PngRow> {};

TEST_P(PngShapes, Stamps300) { EXPECT_EQ(imagedpi::stamp_dpi(GetParam().in, 300), GetParam().want); }

// Comes from the code under test, so the table checks placement; the bytes themselves are pinned
// by the literal 300 dpi test.
const Bytes kPhys300 = imagedpi::phys_chunk(300);
// Holds an old pHYs chunk that must survive: without an IHDR there is no place for a new one, so
// nothing may be removed either.
const Bytes kNoIhdr = cat({kSig, kOldPhys, kIdat, kIend});
const Bytes kTiny = cat({kSig, {0, 0, 0, 0, 'I', 'H', 'D', 'R', 0, 0, 0}});  // 19 bytes
const Bytes kGif = str("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
// Exactly 20 bytes, so this input cannot be turned away by the short-input rule that covers kTiny;
// its signature has to decide.
const Bytes kWebp = str("RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00", 20);

// The new chunk belongs right after IHDR, and old pHYs chunks go wherever they stood. The huge
// length guards against wrapping: the chunk starts at 33, and 33 + 0xFFFFFFF0 + 12 is 29 in 32-bit
// arithmetic, which points back into IHDR. Such a chunk, like one cut short, is carried over as it
// stands.
INSTANTIATE_TEST_SUITE_P(
    Table, PngShapes,
    ::testing::Values(
        PngRow{"plain", cat({kSig, kIhdr, kIdat, kIend}), cat({kSig, kIhdr, kPhys300, kIdat, kIend})},
        PngRow{"old pHYs after IHDR", cat({kSig, kIhdr, kOldPhys, kIdat, kIend}),
               cat({kSig, kIhdr, kPhys300, kIdat, kIend})},
        PngRow{"old pHYs elsewhere", cat({kSig, kIhdr, kIdat, kOldPhys, kIend}),
               cat({kSig, kIhdr, kPhys300, kIdat, kIend})},
        PngRow{"old pHYs before IHDR", cat({kSig, kOldPhys, kIhdr, kIdat, kIend}),
               cat({kSig, kIhdr, kPhys300, kIdat, kIend})},
        PngRow{"last chunk cut short", cat({kSig, kIhdr, sub(kIdat, 0, 20)}),
               cat({kSig, kIhdr, kPhys300, sub(kIdat, 0, 20)})},
        PngRow{"chunk length beyond 4 GiB of data", cat({kSig, kIhdr, {0xFF, 0xFF, 0xFF, 0xF0}, str("IDAT\0\0\0\0\0\0\0\0", 12)}),
               cat({kSig, kIhdr, kPhys300, {0xFF, 0xFF, 0xFF, 0xF0}, str("IDAT\0\0\0\0\0\0\0\0", 12)})},
        PngRow{"trailing bytes after IEND", cat({kSig, kIhdr, kIend, {1, 2, 3}}),
               cat({kSig, kIhdr, kPhys300, kIend, {1, 2, 3}})},
        PngRow{"no IHDR keeps everything", kNoIhdr, kNoIhdr}, PngRow{"fewer than 20 bytes", kTiny, kTiny},
        PngRow{"signature only", kSig, kSig}, PngRow{"GIF", kGif, kGif}, PngRow{"WebP", kWebp, kWebp},
        PngRow{"empty", {}, {}}, PngRow{"one byte", {0xFF}, {0xFF}}, PngRow{"FF D9", {0xFF, 0xD9}, {0xFF, 0xD9}}),
    [](const auto& info) {
      std::string n;
      for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(Png, InputIsNotModified) {
  const Bytes in = cat({kSig, kIhdr, kOldPhys, kIdat, kIend});
  // A separate vector with its own storage, so a write into the input's buffer would show up as a
  // difference.
  const Bytes copy = in;
  (void)imagedpi::stamp_dpi(in, 600);
  EXPECT_EQ(in, copy);
}

// The plan behind the copy: large ranges are the input's own bytes, only a
// few header bytes are new, and it survives being moved.
TEST(Plan, RefersToTheInputAndAddsOnlyHeaderBytes) {
  // One mebibyte of filler, so copying image data instead of referring to it would far exceed the
  // limit on new bytes below.
  const Bytes big(1 << 20, 0x5A);
  const std::vector<Bytes> inputs = {cat({kSoi, kBrowserApp0, kDqt, kSos, big, kEoi}),
                                     cat({kSoi, kCameraExif, kSos, big, kEoi}),
                                     cat({kSig, kIhdr, kOldPhys, chunk("IDAT", big), kOldPhys, kIend})};
  for (const auto& in : inputs) {
    // The plan refers to bytes in the input, which must outlive it. Moving it once more before use
    // exposes pieces that point into the old object's own storage.
    imagedpi::Stamp moved = imagedpi::plan_stamp(in, 300);
    const imagedpi::Stamp plan = std::move(moved);
    std::size_t added = 0;
    for (const auto& piece : plan.pieces()) {
      // A piece counts as borrowed only if it lies wholly within the input's buffer; anything else
      // is counted as new bytes.
      const bool inside = piece.data() >= in.data() && piece.data() + piece.size() <= in.data() + in.size();
      if (!inside) added += piece.size();
    }
    EXPECT_LE(added, 94u);
    // The PNG needs at least four pieces: signature with IHDR, the new chunk, IDAT and IEND, since
    // the dropped pHYs chunks separate the kept ranges.
    EXPECT_LE(plan.pieces().size(), 6u);
    EXPECT_EQ(plan.bytes(), imagedpi::stamp_dpi(in, 300));
    EXPECT_EQ(plan.size(), plan.bytes().size());
  }
}

// ------------------------------------------------------------ real encoders and readers

struct Vips {
  Vips() { EXPECT_EQ(VIPS_INIT("imagedpi_test"), 0); }
};

Bytes encode(const char* suffix) {
  // Starts libvips on the first call and once per process, before any image operation runs.
  static Vips once;
  // The x coordinate fills the first band, a ramp from 0 to 39, and two constant bands make it
  // RGB. The width of 40 is checked again after stamping.
  auto img = vips::VImage::xyz(40, 30).extract_band(0).cast(VIPS_FORMAT_UCHAR).bandjoin_const({80, 160});
  void* buf = nullptr;
  size_t size = 0;
  img.write_to_buffer(suffix, &buf, &size);
  // The bytes are copied out because the buffer belongs to the caller and came from GLib's
  // allocator, so g_free has to release it.
  Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + size);
  g_free(buf);
  return out;
}

// Runs a reader program and answers its standard output.
std::string run(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the pipe's write end. Its standard error isn't redirected,
  // so complaints appear in the test log and not in the result.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which stay alive throughout the call. The list must
  // end in a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Looks the program up on PATH and returns an error number instead of setting errno, so 0 is the
  // sign that a child exists.
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Must come before the read loop: while the parent holds a write end open, read never reports
  // end of file and the loop would hang.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // Waiting after the output is drained avoids a deadlock with a child blocked on a full pipe. The
  // exit status is dropped, so a reader that could not start simply yields an empty string.
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

class Readers : public ::testing::TestWithParam<const char*> {
 protected:
  testsupport::TempDir tmp_;
  // Refers into tmp_, which therefore has to be declared first.
  const fs::path& dir_ = tmp_.path();
};

// Browser-like JPEG, JPEG with neither JFIF nor Exif, PNG.
TEST_P(Readers, IndependentReadersSeeTheStampedResolution) {
  const std::string kind = GetParam();
  // libvips writes JPEG without any APP0 when metadata is stripped; a
  // browser writes a JFIF APP0 without density units.
  Bytes in = encode(kind == "png" ? ".png" : ".jpg[strip]");
  if (kind == "jpeg") {
    // FF D8 FF DB at the start confirms that libvips wrote no APP0, so the segment inserted next
    // is the sole JFIF one.
    ASSERT_EQ(in[3], 0xDB);
    in.insert(in.begin() + 2, kBrowserApp0.begin(), kBrowserApp0.end());
  }
  const Bytes out = imagedpi::stamp_dpi(in, 300);
  ASSERT_NE(out, in);
  const fs::path file = dir_ / (kind + (kind == "png" ? ".png" : ".jpg"));
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before another program opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));

  // vips reports pixels per millimetre.
  const std::string xres = run({"vipsheader", "-f", "xres", file.string()});
  // An empty answer would make std::stod throw, so a missing or failing reader is caught here
  // first.
  ASSERT_FALSE(xres.empty());
  // 300 / 25.4 is 11.811. The tolerance absorbs PNG's whole pixels per metre: 11811 is 11.811
  // against 11.81102.
  EXPECT_NEAR(std::stod(xres), 300 / 25.4, 0.001) << xres;

  const std::string x = run({"identify", "-units", "PixelsPerInch", "-format", "%x", file.string()});
  ASSERT_FALSE(x.empty());
  EXPECT_NEAR(std::stod(x), 300, 0.05) << x;

  // The image itself still decodes.
  const std::string w = run({"vipsheader", "-f", "width", file.string()});
  // Compares two characters because the program's output ends in a newline.
  EXPECT_EQ(w.substr(0, 2), "40");
}

INSTANTIATE_TEST_SUITE_P(Formats, Readers, ::testing::Values("jpeg", "bare-jpeg", "png"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

// Every cut of a real file stays within its bytes and never shrinks it.
TEST(Robustness, EveryPrefixOfRealFiles) {
  for (const char* suffix : {".jpg", ".png"}) {
    const Bytes whole = encode(suffix);
    // Runs from the empty input to the whole file, so a cut falls inside every header, length
    // field and chunk at some point.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      const Bytes in(whole.begin(), whole.begin() + static_cast<long>(n));
      const Bytes out = imagedpi::stamp_dpi(in, 300);
      // Replacing a pHYs chunk keeps the size, since old and new are both 21 bytes; the largest
      // growth is the 94 bytes of a JPEG that has neither segment.
      ASSERT_GE(out.size(), in.size()) << suffix << " " << n;
      ASSERT_LE(out.size(), in.size() + 94) << suffix << " " << n;
    }
  }
}

}  // namespace
