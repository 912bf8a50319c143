/*
 * Runs font pack fetching and installing against a local test server and a temporary data folder,
 * after checking the naming and choosing rules on their own. A fetch downloads a zip or a bare
 * font, keeps the usable faces in a folder named after source and slug, and returns their
 * descriptions with a preview as a data URI. An install works from that folder, so a fetch must
 * come first. Each fixture test fills bodies, which maps a slug to the bytes the server sends for
 * it.
 */
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "sharefonts/sharefonts.hpp"
#include "sites.hpp"
#include "support/dispatch_call.hpp"
#include "support/files.hpp"
#include "support/font_writer.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using sharefonts::ShareFace;
using testsupport::Reply;
using testsupport::ServedRequest;

// viet selects whether the font covers Vietnamese, and cff selects OpenType outlines in place of
// TrueType ones.
std::vector<std::uint8_t> face(const std::string& family, const std::string& style, bool viet = true, bool cff = false) {
  auto spec = testsupport::named_font(family, style, viet);
  spec.cff = cff;
  return testsupport::make_font(spec);
}

testsupport::ZipItem entry(const std::string& name, std::vector<std::uint8_t> data) {
  testsupport::ZipItem i;
  i.name = name;
  i.data = std::move(data);
  return i;
}

std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The last path part is kept, with either slash as separator, then split at its last dot. Leading
// dots and outer spaces go, and each other unusual character becomes one underscore. The extension
// is lower-cased and anything but ttf or otf turns into ttf.
TEST(PackRules, SafeFileNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"fonts/My Font!.OTF", "My Font_.otf"}, {"CON.ttf", "_CON.ttf"},         {"lpt9.otf", "_lpt9.otf"},
      {"com10.ttf", "com10.ttf"},             {".ttf", "ttf.ttf"},             {"Roboto", "Roboto.ttf"},
      {"a\\b\\..\\Bold.TTF", "Bold.ttf"},     {"...hidden.woff", "hidden.ttf"}, {"Nhà Hát.ttf", "Nh_ H_t.ttf"},
      {"  x  .ttf", "x.ttf"},                 {"$$$.otf", "___.otf"},          {"dir/", "font.ttf"},
      {"a.b.c", "a_b.ttf"},
  };
  // Windows device names such as CON and lpt9 get an underscore in front, while com10 is not
  // reserved and stays. ".ttf" loses its dot and becomes the stem "ttf", and an empty last part
  // falls back to "font".
  for (const auto& c : cases) EXPECT_EQ(sharefonts::safe_file(c.in), c.out) << c.in;
}

// The rules are tried in order of strength: upright before italic or oblique, regular before other
// weights, then the shorter family name, then the first in the list.
TEST(PackRules, PreviewChoice) {
  auto f = [](std::string file, std::string family, std::string style) {
    return ShareFace{std::move(file), std::move(family), std::move(style), false};
  };
  struct Case {
    const char* what;
    std::vector<ShareFace> faces;
    std::size_t pick;
  } cases[] = {
      {"regular among bold and italic",
       {f("Font-Bold.ttf", "Font", "Bold"), f("Font-Italic.ttf", "Font", "Italic"), f("Font-Regular.ttf", "Font", "Regular")},
       2},
      {"light and bold: the shorter family", {f("A-Light.ttf", "Font Light", "Light"), f("A-Bold.ttf", "Font", "Bold")}, 1},
      {"a tie keeps the first", {f("b.ttf", "Font", "Bold"), f("c.ttf", "Font", "Bold")}, 0},
      {"all italic: the first", {f("a.ttf", "Font", "Italic"), f("b.ttf", "Font", "Bold Italic")}, 0},
      {"weight word in the file name", {f("Font-Black.ttf", "Font", "Book"), f("Font.ttf", "Font", "Book")}, 1},
      {"a regular word wins over weight words", {f("Font-Thin.ttf", "Font", "Roman"), f("Font-SemiRegular.ttf", "Font", "Roman")}, 1},
      {"oblique after other styles", {f("a.ttf", "Font", "Oblique"), f("b.ttf", "Font", "Condensed")}, 1},
      {"empty", {}, 0},
  };
  // An empty list gives 0 as well, so a caller must check for faces before using the result as an
  // index.
  for (const auto& c : cases) EXPECT_EQ(sharefonts::pick_preview(c.faces), c.pick) << c.what;
}

TEST(PackRules, FaceDescriptions) {
  auto a = sharefonts::face_meta("a.ttf", face("Lora", "Bold Italic"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->family, "Lora");
  EXPECT_EQ(a->style, "Bold Italic");
  EXPECT_TRUE(a->viet);
  // The font covers Vietnamese except for one character, U+1ED9, and that single gap is enough to
  // clear the viet flag.
  auto spec = testsupport::named_font("Plain", "Regular", true, 0x1ED9);
  // With only a family name in the font, the style falls back to "Regular".
  spec.names = {testsupport::win_name(1, "Plain")};
  auto b = sharefonts::face_meta("b.ttf", testsupport::make_font(spec));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->style, "Regular");
  EXPECT_FALSE(b->viet);  // no o with circumflex and dot below
  spec.names = {testsupport::mac_name(1, "Mac only")};
  // A font whose names are all Mac records gives no description and is not a usable face.
  EXPECT_FALSE(sharefonts::face_meta("c.ttf", testsupport::make_font(spec)));
  nlohmann::ordered_json j = *a;
  // The ordered JSON type keeps the field order, so the exact text can be compared.
  EXPECT_EQ(j.dump(), R"({"file":"a.ttf","family":"Lora","style":"Bold Italic","viet":true})");
}

class Packs : public ::testing::Test {
 protected:
  void SetUp() override {
    sites.server.route("/dl/", [this](const ServedRequest& r) {
      Reply x;
      x.content_type = "application/zip";
      // The slug follows the first two characters of the query string, and bodies is keyed by it.
      auto it = bodies.find(r.query.substr(2));
      if (it == bodies.end()) {
        x.status = 404;
        x.body = "no such font";
      } else {
        x.body = text(it->second);
      }
      return x;
    });
    sites.server.route("/download/big.zip", [](const ServedRequest&) {
      Reply x;
      x.body = "PK";
      // One byte more than 40 MiB is declared while the body holds two, so the size limit can act
      // on the header alone.
      x.declared_length = 41943041;
      return x;
    });
  }
  fs::path share() const { return sites.data.path() / "web-fonts-preview" / "share"; }
  // Counts the requests that reached the download route, which tells an answer from disk from a
  // new download.
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : sites.server.requests()) n += r.path == "/dl/";
    return n;
  }

  sharetest::Sites sites;
  std::map<std::string, std::vector<std::uint8_t>> bodies;
};

TEST_F(Packs, FetchUnpacksDescribesAndPicksThePreview) {
  testsupport::ZipSpec zip;
  // Three of the six entries are usable. The __MACOSX entry is dropped for its folder although its
  // bytes are a valid font, readme.ttf for its content, and the woff for its format.
  zip.items = {entry("Font/Font-Regular.ttf", face("Font", "Regular")),
               entry("Font/Font-Bold.ttf", face("Font", "Bold", false)),
               entry("Font/Font-Italic.ttf", face("Font", "Italic")),
               entry("__MACOSX/Font/._Font-Bold.ttf", face("Font", "Bold")),
               entry("Font/readme.ttf", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}),
               entry("Font/Font.woff", face("Font", "Woff"))};
  bodies["font"] = testsupport::make_zip(zip);

  auto r = testsupport::call_command("sharefont_fetch", {{"source", "dafont"}, {"slug", "font"}});
  ASSERT_TRUE(r) << r.error();
  // The faces come back sorted by file name and not in zip order, which is why the regular face is
  // at index 2.
  EXPECT_EQ((*r)["faces"].dump(),
            R"([{"file":"Font-Bold.ttf","family":"Font","style":"Bold","viet":false},)"
            R"({"file":"Font-Italic.ttf","family":"Font","style":"Italic","viet":true},)"
            R"({"file":"Font-Regular.ttf","family":"Font","style":"Regular","viet":true}])");
  EXPECT_EQ((*r)["preview"], 2);
  const std::string uri = (*r)["dataUri"];
  ASSERT_TRUE(uri.starts_with("data:font/ttf;base64,"));
  // The prefix "data:font/ttf;base64," is 21 characters long; what follows must decode to the
  // exact bytes of the preview face.
  EXPECT_EQ(*base::base64_decode(std::string_view(uri).substr(21)), face("Font", "Regular"));
  EXPECT_EQ(std::distance(fs::directory_iterator(share()), fs::directory_iterator()), 1);  // no temporary folder left
  EXPECT_EQ(std::distance(fs::directory_iterator(share() / "dafont-font"), fs::directory_iterator()), 3);

  // Answered from disk the second time.
  auto again = sharefonts::sharefont_fetch("dafont", "font");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->faces.size(), 3u);
  EXPECT_EQ(again->preview, 2u);
  // Still one download after two fetches, so the second answer came from the pack folder.
  EXPECT_EQ(downloads(), 1u);
}

// Two faces of one file name in different folders are both kept; the same
// face twice is one.
TEST_F(Packs, FacesOfOneFileNameInTwoFoldersAreBothKept) {
  testsupport::ZipSpec zip;
  // The entries would all unpack to Font.ttf. The first two differ in content and need separate
  // names; the third repeats the first byte for byte and must be dropped.
  zip.items = {entry("Regular/Font.ttf", face("Font", "Regular")), entry("Bold/Font.ttf", face("Font", "Bold", false)),
               entry("Copy/Font.ttf", face("Font", "Regular"))};
  bodies["two"] = testsupport::make_zip(zip);
  auto r = sharefonts::sharefont_fetch("dafont", "two");
  ASSERT_TRUE(r) << r.error();
  std::set<std::string> styles;
  for (const auto& f : r->faces) styles.insert(f.style);
  EXPECT_EQ(styles, (std::set<std::string>{"Bold", "Regular"}));
  // The set above hides duplicates, so the count is checked too.
  EXPECT_EQ(r->faces.size(), 2u);
  auto installed = sharefonts::sharefont_install("dafont", "two");
  ASSERT_TRUE(installed) << installed.error();
}

TEST_F(Packs, ASingleOpenTypeDownloadIsStoredUnderTheSlug) {
  bodies["otto"] = face("Otto", "Regular", true, true);
  auto r = sharefonts::sharefont_fetch("dafont", "otto");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->faces.size(), 1u);
  // A bare font has no entry name to use, so it is named after the slug with a ttf extension, even
  // with OpenType outlines inside. The media type follows that extension.
  EXPECT_EQ(r->faces[0].file, "otto.ttf");
  EXPECT_TRUE(r->data_uri.starts_with("data:font/ttf;base64,T1RUTw"));
}

TEST_F(Packs, OpenTypeEntriesPreviewAsOpenType) {
  testsupport::ZipSpec zip;
  zip.items = {entry("x/Otto.OTF", face("Otto", "Regular", true, true))};
  bodies["otto-zip"] = testsupport::make_zip(zip);
  auto r = sharefonts::sharefont_fetch("dafont", "otto-zip");
  ASSERT_TRUE(r) << r.error();
  // Inside a zip the entry's own extension is kept in lower case, and the preview's media type
  // becomes font/otf.
  EXPECT_EQ(r->faces[0].file, "Otto.otf");
  EXPECT_TRUE(r->data_uri.starts_with("data:font/otf;base64,"));
}

TEST_F(Packs, FailuresLeaveNoPackFolder) {
  testsupport::ZipSpec woff;
  woff.items = {entry("a.woff", face("A", "Regular")), entry("b.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!'})};
  bodies["woff-only"] = testsupport::make_zip(woff);
  bodies["page"] = {'<', 'h', 't', 'm', 'l', '>'};
  // The messages separate three stages: a source or slug that is refused, a download that fails or
  // is too large, and a download that arrives without a usable font.
  struct Case {
    const char* what;
    std::string source, slug;
    std::string error;
  } cases[] = {
      {"only web fonts", "dafont", "woff-only", "Gói tải về không có file font dùng được"},
      {"a web page", "dafont", "page", "Gói tải về không có file font dùng được"},
      {"not found", "dafont", "missing", "Không tải được gói font từ dafont (lỗi mạng, gói quá lớn hoặc trang đổi)"},
      {"too large", "1001fonts", "big", "Không tải được gói font từ 1001fonts (lỗi mạng, gói quá lớn hoặc trang đổi)"},
      {"unknown source", "googlefonts", "roboto", "Nguồn font không hợp lệ"},
      {"bad slug", "dafont", "Roboto", "Nguồn font không hợp lệ"},
  };
  for (const auto& c : cases) {
    auto r = sharefonts::sharefont_fetch(c.source, c.slug);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(fs::exists(share() / (c.source + "-" + c.slug))) << c.what;
  }
  // The share folder need not exist, but if it does, it must not hold a temporary folder either.
  if (fs::exists(share())) {
    EXPECT_TRUE(fs::is_empty(share()));
  }

  // Nothing listens on port 1, so the connection itself fails, which has its own message. This
  // comes last because later dafont downloads would go to the same dead address.
  sharefonts::Sites s = sharefonts::sites();
  s.dafont_download = "127.0.0.1:1";
  sharefonts::set_sites(s);
  EXPECT_EQ(sharefonts::sharefont_fetch("dafont", "font").error(), "Không kết nối được dafont — thử lại sau");
}

// A pack folder counts as fetched only if it holds a usable face, so this one must be downloaded
// again. Temporary folders are removed only if they carry the program's own name pattern, are old,
// and belong to a process that is gone; each folder kept below misses one of these.
TEST_F(Packs, APackFolderWithoutUsableFacesIsReplacedAndStaleTemporariesSwept) {
  testsupport::ZipSpec zip;
  zip.items = {entry("Good.ttf", face("Good", "Regular"))};
  bodies["good"] = testsupport::make_zip(zip);
  fs::create_directories(share() / "dafont-good");
  std::ofstream(share() / "dafont-good" / "partial.ttf") << "cut short";
  const fs::path stale = share() / (".dafont-good.velmar." + std::to_string(testsupport::dead_pid()) + "-0.tmp");
  fs::create_directories(stale);
  std::ofstream(stale / "Good.ttf") << "left by a crash";
  const fs::path young = share() / ".dafont-good.velmar.456-0.tmp";  // too young: may belong to a running fetch
  fs::create_directories(young);
  // Another running window's fetch, however long it has been at work.
  const fs::path other = share() / ".dafont-good.velmar.1-3.tmp";
  fs::create_directories(other);
  // A user's folder that only looks like a temporary one.
  const fs::path users = share() / "dafont-good.2023-2024.tmp";
  fs::create_directories(users);
  struct utimbuf old{1000000000, 1000000000};
  // The times are set back last, because creating a file inside a folder would renew its
  // modification time. The young folder is left out on purpose.
  for (const auto& p : {stale, other, users}) ASSERT_EQ(::utime(p.c_str(), &old), 0);

  auto r = sharefonts::sharefont_fetch("dafont", "good");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->faces.size(), 1u);
  EXPECT_EQ(r->faces[0].file, "Good.ttf");
  EXPECT_FALSE(fs::exists(share() / "dafont-good" / "partial.ttf"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(users));
}

TEST_F(Packs, InstallCopiesTheFetchedFaces) {
  // Nothing has been fetched yet, so there is no pack folder to copy from. The source is checked
  // before that, as the next call shows with its other message.
  EXPECT_EQ(sharefonts::sharefont_install("dafont", "never").error(), "Chưa tải font này — bấm xem thử trước");
  EXPECT_EQ(sharefonts::sharefont_install("other", "never").error(), "Nguồn font không hợp lệ");
  testsupport::ZipSpec zip;
  zip.items = {entry("A-Regular.ttf", face("A", "Regular")), entry("A-Bold.otf", face("A", "Bold", true, true))};
  bodies["a"] = testsupport::make_zip(zip);
  ASSERT_TRUE(sharefonts::sharefont_fetch("dafont", "a"));
  auto r = testsupport::call_command("sharefont_install", {{"source", "dafont"}, {"slug", "a"}});
  ASSERT_TRUE(r) << r.error();
  // The command answers with the web-fonts folder as a whole, not with the folder of this pack.
  EXPECT_EQ(*r, (sites.data.path() / "web-fonts").string());
  const fs::path installed = sites.data.path() / "web-fonts" / "share" / "dafont-a";
  EXPECT_TRUE(fs::is_regular_file(installed / "A-Regular.ttf"));
  EXPECT_TRUE(fs::is_regular_file(installed / "A-Bold.otf"));
  // Exactly the two faces are copied, with their names and extensions unchanged.
  EXPECT_EQ(std::distance(fs::directory_iterator(installed), fs::directory_iterator()), 2);
}

}  // namespace
