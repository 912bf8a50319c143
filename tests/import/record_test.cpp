// Photo records: JSON form, processing of one photo, the metadata cache,
// capture dates and the grey test.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "import/import.hpp"
#include "netpath/netpath.hpp"
#include "support/images.hpp"

namespace {
namespace fs = std::filesystem;
using testsupport::ExifSpec;
using testsupport::TempDir;

import::ImageMeta sample(float ratio) {
  import::ImageMeta m;
  // Fixed values with no file behind them; only the ratio varies. That lets the JSON text be
  // compared character by character, and the path "/p/a.jpg" also serves as a foreign path in the
  // cache test.
  m.id = "img_0123456789abcdef";
  m.path = "/p/a.jpg";
  m.name = "a.jpg";
  m.width = 3;
  m.height = 2;
  m.ratio = ratio;
  m.captured_at = "2019-08-14 10:22:05";
  m.thumb = "data:image/jpeg;base64,AAAA";
  m.is_bw = false;
  m.stamp = "1-2";
  return m;
}

TEST(Record, JsonForm) {
  EXPECT_EQ(import::meta_text(sample(1.5f)),
            R"({"id":"img_0123456789abcdef","path":"/p/a.jpg","name":"a.jpg","width":3,"height":2,"ratio":1.5,)"
            R"("capturedAt":"2019-08-14 10:22:05","thumb":"data:image/jpeg;base64,AAAA","isBw":false,"stamp":"1-2"})");
  struct R {
    float f;
    const char* text;
  };
  // Ratios are written with the shortest digits that identify the float. Two thirds gives
  // 0.6666667, where widening to double first would give 0.6666666865348816. Whole numbers keep
  // their ".0", and 1/5000 is written as 0.0002 without an exponent.
  for (auto r : {R{1.0f, "\"ratio\":1.0,"}, R{2.0f / 3.0f, "\"ratio\":0.6666667,"}, R{4.0f / 3.0f, "\"ratio\":1.3333334,"},
                 R{0.75f, "\"ratio\":0.75,"}, R{1.0f / 5000.0f, "\"ratio\":0.0002,"}}) {
    EXPECT_NE(import::meta_text(sample(r.f)).find(r.text), std::string::npos) << import::meta_text(sample(r.f));
  }
  // An image event is the record itself with "kind" put in front, at the same level and not
  // nested.
  auto ev = import::image_event(sample(1.5f));
  EXPECT_TRUE(ev.starts_with(R"({"kind":"image","id":"img_0123456789abcdef","path":)")) << ev;
  EXPECT_EQ(import::started_event(2), R"({"kind":"started","total":2})");
  EXPECT_EQ(import::failed_event("/x.jpg", "e"), R"({"kind":"failed","path":"/x.jpg","error":"e"})");
  EXPECT_EQ(import::done_event(3, 1), R"({"kind":"done","ok":3,"failed":1})");
}

// The strict equality includes the ratio: 0.6666667 must be read back as the very same float, or a
// cached record would differ from a fresh one.
TEST(Record, ReadBack) {
  auto m = sample(2.0f / 3.0f);
  auto back = import::parse_meta(import::meta_text(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  auto j = import::meta_json(m);
  // The stamp is the one key that may be absent and then reads as empty. Unknown keys are ignored.
  // Each of the nine keys in the loop below is required.
  j.erase("stamp");
  j["extra"] = 1;
  back = import::parse_meta(j.dump());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stamp, "");
  for (const char* key : {"id", "path", "name", "width", "height", "ratio", "capturedAt", "thumb", "isBw"}) {
    auto k = import::meta_json(m);
    k.erase(key);
    EXPECT_FALSE(import::parse_meta(k.dump())) << key;
  }
  // Valid JSON followed by anything more is refused as a whole, so the reader does not accept just
  // the leading record.
  EXPECT_FALSE(import::parse_meta(import::meta_text(m) + " []"));
  EXPECT_FALSE(import::parse_meta("{\"id\":\"\xff\"}"));
  auto neg = import::meta_json(m);
  // A negative width must be refused, not wrapped round into a huge unsigned size.
  neg["width"] = -1;
  EXPECT_FALSE(import::parse_meta(neg.dump()));
}

// Gives each test its own folder and a way to write a JPEG with or without EXIF data. Without the
// exif argument the photo is written with no EXIF at all, which the capture date tests depend on.
class Processing : public ::testing::Test {
 protected:
  std::string jpeg(const std::string& name, int w, int h, const std::optional<ExifSpec>& exif = std::nullopt,
                   unsigned seed = 1) {
    std::string p = dir.file(name);
    EXPECT_TRUE(testsupport::write_jpeg(p, testsupport::photo_like(w, h, seed), 90, exif));
    return p;
  }
  TempDir dir;
};

TEST_F(Processing, BuildsRecord) {
  auto p = jpeg("IMG_1.jpg", 1200, 800);
  auto m = import::process_one(p);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, import::hash_path(p));
  EXPECT_EQ(m->path, p);
  EXPECT_EQ(m->name, "IMG_1.jpg");
  EXPECT_EQ(m->width, 1200u);
  EXPECT_EQ(m->height, 800u);
  EXPECT_FLOAT_EQ(m->ratio, 1.5f);
  EXPECT_EQ(m->stamp, import::stamp_of(p));
  auto info = testsupport::jpeg_info(m->thumb);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 320);
  // The thumbnail's long side is 320, and the short side follows: 800 * 320 / 1200 = 213.3, which
  // gives 213.
  EXPECT_EQ(info->height, 213);
  EXPECT_FALSE(m->is_bw);
}

// A 4000 x 3000 photo stored with orientation 6 is recorded upright.
TEST_F(Processing, OrientationSixSwapsSides) {
  auto p = jpeg("rot.jpg", 4000, 3000, testsupport::orientation_exif(6));
  auto m = import::process_one(p);
  ASSERT_TRUE(m) << m.error();
  // Orientation 6 means a quarter turn, so the sides swap and the ratio becomes 3000 / 4000 =
  // 0.75. The thumbnail is turned as well: its 320 side is now the height.
  EXPECT_EQ(m->width, 3000u);
  EXPECT_EQ(m->height, 4000u);
  EXPECT_FLOAT_EQ(m->ratio, 0.75f);
  EXPECT_EQ(testsupport::jpeg_info(m->thumb)->height, 320);
  EXPECT_NE(import::meta_text(*m).find("\"ratio\":0.75,"), std::string::npos);
}

TEST_F(Processing, Failures) {
  auto missing = import::process_one(dir.file("gone.jpg"));
  ASSERT_FALSE(missing);
  // Only asks for some text, as the wording for a missing file is not fixed by this test.
  EXPECT_FALSE(missing.error().empty());
  auto net = import::process_one("//files.remote/share/a.jpg");
  ASSERT_FALSE(net);
  EXPECT_EQ(net.error(), netpath::refusal("//files.remote/share/a.jpg"));
  std::string fake = dir.file("fake.png");
  ASSERT_TRUE(testsupport::write_bytes(fake, {'n', 'o', 't', ' ', 'p', 'n', 'g'}));
  // The extension alone is not enough; content that is not a PNG fails in decoding.
  EXPECT_FALSE(import::process_one(fake));
}

// A second look-up of an unchanged photo is served from its cache entry
// (the tampered thumbnail proves nothing was decoded) with the stamp taken
// now.
TEST_F(Processing, CacheHitReturnsStoredRecord) {
  auto p = jpeg("a.jpg", 600, 400);
  auto first = import::process_one(p);
  ASSERT_TRUE(first);
  auto entry = import::meta_entry_path(p);
  // The entry's path is worked out from the photo and must stay the same between the two look-ups,
  // so the photo is not touched in between.
  ASSERT_TRUE(entry);
  ASSERT_TRUE(fs::exists(*entry));
  auto raw = testsupport::read_bytes(entry->string());
  auto stored = import::parse_meta(std::string(raw.begin(), raw.end()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *first);
  // The path inside the entry is left alone, because an entry naming another path would be thrown
  // away and the photo decoded again.
  stored->thumb = "data:image/jpeg;base64,TAMPERED";
  // The stored stamp is not trusted on a hit: the returned record must carry the file's present
  // stamp instead of this text.
  stored->stamp = "old-stamp";
  std::string text = import::meta_text(*stored);
  ASSERT_TRUE(testsupport::write_bytes(entry->string(), {text.begin(), text.end()}));
  auto again = import::process_one(p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->thumb, "data:image/jpeg;base64,TAMPERED");
  EXPECT_EQ(again->stamp, import::stamp_of(p));
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->captured_at, first->captured_at);
  // No temporary file is left beside the entries.
  for (const auto& e : fs::directory_iterator(entry->parent_path()))
    EXPECT_EQ(e.path().extension(), ".json") << e.path();
}

TEST_F(Processing, ChangedFileGetsNewEntry) {
  auto p = jpeg("a.jpg", 600, 400);
  // Both versions get set times, 100 seconds apart. Relying on the clock could give two quick
  // writes nearly the same time.
  ASSERT_TRUE(testsupport::set_mtime(p, 1600000000));
  auto first = import::process_one(p);
  ASSERT_TRUE(first);
  // Must be taken before the file is rewritten: the entry path follows the file's current state,
  // and the old one could not be worked out afterwards.
  auto old_entry = *import::meta_entry_path(p);
  ASSERT_TRUE(testsupport::write_jpeg(p, testsupport::quadrants(300, 300)));
  ASSERT_TRUE(testsupport::set_mtime(p, 1600000100));
  auto second = import::process_one(p);
  ASSERT_TRUE(second);
  auto new_entry = *import::meta_entry_path(p);
  EXPECT_NE(new_entry, old_entry);
  // A change adds an entry and leaves the earlier one on disk. The id stays the same because it
  // depends on the path only.
  EXPECT_TRUE(fs::exists(old_entry));
  EXPECT_TRUE(fs::exists(new_entry));
  EXPECT_NE(second->thumb, first->thumb);
  EXPECT_EQ(second->width, 300u);
  EXPECT_EQ(second->id, first->id);
  EXPECT_NE(second->stamp, first->stamp);
}

// An entry written for another path under the same key, or an entry that
// is not a record, is ignored and replaced.
TEST_F(Processing, ForeignOrBrokenEntryIgnored) {
  for (const std::string& content : {import::meta_text(sample(1.0f)), std::string("{not json"), std::string("")}) {
    // The content's length makes the file names differ, for instance c9.jpg for "{not json" and
    // c0.jpg for the empty entry, so each round has a photo and an entry of its own.
    auto p = jpeg("c" + std::to_string(content.size()) + ".jpg", 500, 500);
    auto entry = import::meta_entry_path(p);
    ASSERT_TRUE(entry);
    // Planted before the photo is processed for the first time, so process_one finds this entry
    // where its own would be.
    ASSERT_TRUE(testsupport::write_bytes(entry->string(), {content.begin(), content.end()}));
    auto m = import::process_one(p);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->path, p);
    // The planted record says width 3, so 500 shows that the photo was really decoded.
    EXPECT_EQ(m->width, 500u);
    // Reading the entry again shows that the bad content was replaced and not just passed over, so
    // the next look-up can be a hit.
    auto bytes = testsupport::read_bytes(entry->string());
    auto stored = import::parse_meta(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->path, p);
  }
}

// Ids and cache entries go by the path as given, without resolving links. One file under two names
// is therefore two photos with separate entries, though the pictures are equal.
TEST_F(Processing, TwoPathsToOneFile) {
  auto p = jpeg("real.jpg", 300, 200);
  std::string link = dir.file("link.jpg");
  fs::create_symlink(p, link);
  auto a = import::process_one(p), b = import::process_one(link);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_NE(*import::meta_entry_path(p), *import::meta_entry_path(link));
  EXPECT_EQ(a->thumb, b->thumb);
}

// Formats a time in the machine's time zone. Expected values are worked out at run time because a
// fixed text would hold in one zone only.
std::string local_text(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// An unset tag is left out of the photo, which differs from a tag that is present but blank.
struct DateCase {
  // Used for the photo's file name and for the test's name, so it may hold only letters, digits
  // and underscores, and must be unique in the list.
  const char* name;
  std::optional<std::string> original;
  std::optional<std::string> date_time;
  std::string expected;  // "" for the file time
};

// Processing already derives from ::testing::Test, so only the parameter interface is added. Using
// TestWithParam would bring in a second Test base.
class CaptureDate : public Processing, public ::testing::WithParamInterface<DateCase> {};

TEST_P(CaptureDate, Rules) {
  const auto& c = GetParam();
  ExifSpec spec;
  spec.date_time_original = c.original;
  spec.date_time = c.date_time;
  // With neither tag set no EXIF block is passed at all, so the last case tests a photo without
  // EXIF and not one with an empty block.
  bool any = c.original || c.date_time;
  std::string p = jpeg(std::string(c.name) + ".jpg", 64, 48, any ? std::optional<ExifSpec>(spec) : std::nullopt);
  // Set after the photo is written, since writing would change it again. No tag in the list holds
  // this moment, so a fall-back to the file time cannot be mistaken for a tag.
  ASSERT_TRUE(testsupport::set_mtime(p, 1565000000));
  auto m = import::process_one(p);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->captured_at, c.expected.empty() ? local_text(1565000000) : c.expected);
}

// DateTimeOriginal wins over DateTime, and the file time is used only when both are absent. A
// blank tag gives "unknown" and does not fall back to the file time. Outer spaces are trimmed.
// "2019:08:14" has a full day and gets dashes, while the shorter "2019:08" is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Sources, CaptureDate,
    ::testing::Values(DateCase{"original", "2019:08:14 10:22:05", std::nullopt, "2019-08-14 10:22:05"},
                      DateCase{"both", "2019:08:14 10:22:05", "2020:01:02 03:04:05", "2019-08-14 10:22:05"},
                      DateCase{"datetime", std::nullopt, "2020:01:02 03:04:05", "2020-01-02 03:04:05"},
                      DateCase{"blank", "    :  :     :  :  ", std::nullopt, "unknown"},
                      DateCase{"spaces", " 2019:08:14 10:22:05  ", std::nullopt, "2019-08-14 10:22:05"},
                      DateCase{"dayonly", "2019:08:14", std::nullopt, "2019-08-14"},
                      DateCase{"short", "2019:08", std::nullopt, "2019:08"},
                      DateCase{"noexif", std::nullopt, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Processing, PngDates) {
  std::string plain = dir.file("plain.png");
  ASSERT_TRUE(testsupport::write_png(plain, testsupport::photo_like(40, 30, 2)));
  ASSERT_TRUE(testsupport::set_mtime(plain, 1500000000));
  auto m = import::process_one(plain);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->captured_at, local_text(1500000000));

  // One block carries both a turn and a date, so a single PNG shows that both are read: the 40 x
  // 30 picture is recorded with width 30.
  ExifSpec spec = testsupport::orientation_exif(6);
  spec.date_time_original = "2018:02:03 04:05:06";
  std::string tagged = dir.file("tagged.png");
  ASSERT_TRUE(testsupport::write_png(tagged, testsupport::photo_like(40, 30, 2), false, spec));
  auto t = import::process_one(tagged);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->captured_at, "2018-02-03 04:05:06");
  EXPECT_EQ(t->width, 30u);
  auto exif = import::read_exif(tagged);
  EXPECT_EQ(exif.orientation, 6);
}

TEST(ReadExif, UnreadableGivesNothing) {
  TempDir d;
  auto none = import::read_exif(d.file("missing.jpg"));
  EXPECT_FALSE(none.date);
  // 1 is the upright orientation, so a file that cannot be read asks for no turn.
  EXPECT_EQ(none.orientation, 1);
  std::string junk = d.file("junk.jpg");
  // Begins like a JPEG with an EXIF block but breaks off right after "II", so the parser must cope
  // with data that ends early.
  ASSERT_TRUE(testsupport::write_bytes(junk, {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}));
  EXPECT_EQ(import::read_exif(junk).orientation, 1);
  auto block = testsupport::exif_block(testsupport::orientation_exif(70000, testsupport::OrientationType::Long));
  // An orientation stored as a long keeps its low 16 bits: 70000 - 65536 = 4464. The value is
  // handed on as it is, although it is no valid orientation.
  EXPECT_EQ(import::parse_exif_block(block).orientation, static_cast<std::uint16_t>(70000 & 0xFFFF));
}

TEST(GreyTest, ThresholdEdges) {
  struct C {
    std::uint8_t r, g, b;
    bool bw;
  };
  // Saturation is (max - min) / max, and the mean must stay below 0.06. From 200, a low value of
  // 189 gives 0.055 and is grey, while 188 gives exactly 0.06 and is not. Black has a maximum of
  // 0, where the division is undefined, and must count as grey.
  for (auto c : {C{200, 188, 188, false}, C{200, 189, 189, true}, C{200, 187, 187, false}, C{255, 255, 255, true},
                 C{0, 0, 0, true}, C{128, 128, 128, true}, C{255, 0, 0, false}}) {
    std::uint8_t px[3] = {c.r, c.g, c.b};
    EXPECT_EQ(import::is_bw_pixels(px, 1), c.bw) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // No pixels means no mean; the answer is "not grey", and the null pointer must not be read.
  EXPECT_FALSE(import::is_bw_pixels(nullptr, 0));
  // Mean over pixels: one colourful pixel among greys.
  std::vector<std::uint8_t> many(3 * 100, 90);
  many[0] = 255, many[1] = 0, many[2] = 0;  // saturation 1 -> mean 0.01
  EXPECT_TRUE(import::is_bw_pixels(many.data(), 100));
}

TEST_F(Processing, GreyPictures) {
  struct C {
    std::string name;
    testsupport::Pixels px;
    bool bw;
  };
  // Runs the grey test through process_one on real files. The first picture has a single channel,
  // with values from 0 to 237 across its 80 columns; the 1 x 1 picture is the smallest possible
  // input.
  std::vector<C> cases = {
      {"grey.png", testsupport::make_pixels(80, 60, 1, [](int x, int, std::uint8_t* p) { p[0] = std::uint8_t(x * 3); }), true},
      {"white.png", testsupport::make_pixels(1, 1, 3, [](int, int, std::uint8_t* p) { p[0] = p[1] = p[2] = 255; }), true},
      {"black.png", testsupport::make_pixels(5, 5, 3, [](int, int, std::uint8_t* p) { p[0] = p[1] = p[2] = 0; }), true},
      {"colour.png", testsupport::photo_like(80, 60, 3), false}};
  for (const auto& c : cases) {
    std::string p = dir.file(c.name);
    ASSERT_TRUE(testsupport::write_png(p, c.px));
    auto m = import::process_one(p);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->is_bw, c.bw) << c.name;
  }
}

}  // namespace
