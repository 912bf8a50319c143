/*
 * Checks the web-font module in two layers: pure rules for names, look-up answers and style
 * sheets, then lookup, fetch and install against a loopback HTTPS server. The fixture points the
 * module's global settings at that server and puts the defaults back afterwards. A fetch goes from
 * the style sheet to the font file and ends in a preview folder, and an install takes the font
 * from there, so it depends on an earlier fetch. Tests steer the replies by changing fixture
 * members between calls, and judge the results by returned values, files on disk and the requests
 * the server recorded.
 */
#include "webfonts/webfonts.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "lib/manifest.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/font_writer.hpp"
#include "support/https_server.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Reply;
using testsupport::ServedRequest;

const char* kMeta = "api.fonts.test";
const char* kCss = "css.fonts.test";
const char* kFiles = "files.fonts.test";

// The arguments are pasted into the JSON unescaped. Passing `extra` replaces the default subsets,
// weights and styles altogether, which lets a test plant repeated keys or values of the wrong
// type.
std::string entry(const std::string& family, const std::string& type = "google",
                  const std::string& extra = R"("subsets":["latin","vietnamese"],"weights":[400,700],"styles":["normal","italic"])") {
  return R"({"family":")" + family + R"(","category":"serif","license":"OFL","type":")" + type + R"(",)" + extra + "}";
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

using testsupport::read_text;

// The three services on one loopback server: the metadata service answers
// a fixed catalogue, the style sheet points at the font file host, and the
// font file host serves what `font_body` holds.
class WebFonts : public ::testing::Test {
 protected:
  // The server has to exist before the settings are filled, because its host addresses and network
  // go into them. The route handlers read the fixture members when a request arrives, so a test
  // may change them after this has run.
  void SetUp() override {
    server = std::make_unique<testsupport::LoopbackHttps>(ca, std::vector<std::string>{kMeta, kCss, kFiles});
    webfonts::Settings s;
    s.hosts = {server->host(kMeta), server->host(kCss), server->host(kFiles)};
    s.network = server->network();
    webfonts::set_settings(s);
    font_body = testsupport::make_font(testsupport::named_font("Lora"));

    // Roboto comes second, behind an entry of another type, so a lookup has to search the list. An
    // unknown name such as "Name 3" is answered with "Name 3 Other", a valid reply that holds no
    // match.
    server->route("/v1/fonts", [](const ServedRequest& r) {
      Reply x;
      x.content_type = "application/json";
      // For "family=Open+Sans" this leaves "Open+Sans", and the next line turns the plus into a
      // space.
      std::string fam = r.query.substr(r.query.find('=') + 1);
      std::replace(fam.begin(), fam.end(), '+', ' ');
      // Families are spelled as the service does ("Roboto"), whatever case
      // was asked for.
      if (fam == "roboto" || fam == "Roboto") x.body = "[" + entry("Lato", "other") + "," + entry("Roboto") + "]";
      else if (fam == "Open Sans") x.body = "[" + entry("Open Sans") + "]";
      else x.body = "[" + entry(fam + " Other") + "]";
      return x;
    });
    // The generated sheet puts the query into the file path, so the weight and style asked for
    // decide which font route is hit: "family=Lora:ital,wght@0,900" leads to
    // "/s/lora/v1/family=Lora:ital,wght@0,900.ttf".
    server->route("/css2", [this](const ServedRequest& r) {
      Reply x;
      x.content_type = "text/css";
      x.body = css.empty() ? "@font-face { src: url(" + server->url(kFiles, "/s/lora/v1/" + r.query + ".ttf") +
                                 ") format('truetype'); }"
                           : css;
      return x;
    });
  }
  // The settings are global to the module and would otherwise still name this test's server in the
  // next test.
  void TearDown() override { webfonts::set_settings({}); }

  // Routes the font file answer for any path under the file host.
  void serve_font() {
    // The digit before the last comma is the italic flag. These four are upright 900, 100 and 400
    // and italic 700; a test that fetches another combination has to add its query here.
    for (const auto& q : {std::string("family=Lora:ital,wght@0,900"), std::string("family=Lora:ital,wght@0,100"),
                          std::string("family=Lora:ital,wght@0,400"), std::string("family=Lora:ital,wght@1,700")}) {
      server->route("/s/lora/v1/" + q + ".ttf", [this](const ServedRequest&) {
        Reply x;
        x.content_type = "font/ttf";
        x.body = std::string(font_body.begin(), font_body.end());
        x.chunked = chunked;
        return x;
      });
    }
  }

  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.path == path;
    return n;
  }

  testsupport::TestDataDir data;
  // Declared before the server, so it is built earlier and destroyed later than the server that is
  // constructed with it.
  testsupport::TestCa ca;
  std::unique_ptr<testsupport::LoopbackHttps> server;
  std::vector<std::uint8_t> font_body;
  // Empty means that the style sheet route generates a sheet; other text is sent as it stands.
  std::string css;
  bool chunked = false;
};

// A file name drops the spaces of the family and adds "i" for italic. The weight is not clamped
// here: 950 stays 950.
TEST(WebFontRules, FamilyNamesAndFileNames) {
  EXPECT_EQ(webfonts::file_name("Open Sans", 700, true), "OpenSans-700i.ttf");
  EXPECT_EQ(webfonts::file_name("Roboto", 400, false), "Roboto-400.ttf");
  EXPECT_EQ(webfonts::file_name(" Lora ", 950, false), "Lora-950.ttf");
  EXPECT_EQ(webfonts::valid_family("  Open Sans \t"), "Open Sans");
  EXPECT_EQ(webfonts::valid_family(std::string(64, 'a')), std::string(64, 'a'));
  // The list covers one character over the limit of 64, punctuation, a letter outside ASCII, and a
  // name that is empty once trimmed.
  for (std::string bad : {std::string(65, 'a'), std::string("Open-Sans"), std::string("Ja'far"), std::string("Bé"),
                          std::string("   "), std::string("a/b")})
    EXPECT_FALSE(webfonts::valid_family(bad)) << bad;
}

TEST(WebFontRules, LookupAnswers) {
  struct Case {
    const char* what;
    std::string body;
    const char* requested;
    // Empty when the answer must yield no row. Otherwise it is the service's spelling, not the
    // requested one: asking for "Roboto" gives "ROBOTO" when that entry comes first.
    std::optional<std::string> family;
  } cases[] = {
      {"match ignoring ASCII case", "[" + entry("Roboto") + "]", " roboto ", "Roboto"},
      {"first google entry of that name", "[" + entry("Roboto", "other") + "," + entry("ROBOTO") + "," + entry("Roboto") + "]",
       "Roboto", "ROBOTO"},
      {"other types never match", "[" + entry("Roboto", "other") + "]", "Roboto", std::nullopt},
      {"not an array", entry("Roboto"), "Roboto", std::nullopt},
      {"an entry without family spoils the answer", "[" + entry("Roboto") + R"(,{"type":"google"}])", "Roboto",
       std::nullopt},
      {"a repeated key spoils the answer", "[" + entry("Roboto", "google", R"("weights":[400],"weights":[700])") + "]",
       "Roboto", std::nullopt},
      {"a repeated unknown key is fine", "[" + entry("Roboto", "google", R"("x":1,"x":2)") + "]", "Roboto", "Roboto"},
      {"fractional weight", "[" + entry("Roboto", "google", R"("weights":[400.5])") + "]", "Roboto", std::nullopt},
      {"negative weight", "[" + entry("Roboto", "google", R"("weights":[-1])") + "]", "Roboto", std::nullopt},
      {"null subsets", "[" + entry("Roboto", "google", R"("subsets":null)") + "]", "Roboto", std::nullopt},
      {"not JSON", "<html>error</html>", "Roboto", std::nullopt},
  };
  // One malformed entry discards the whole answer, even if a good match stands before it. Repeated
  // keys count as malformed only for keys the parser knows, so a doubled "x" passes and a doubled
  // "weights" does not.
  for (const auto& c : cases) {
    auto r = webfonts::parse_lookup(c.body, c.requested);
    EXPECT_EQ(r ? std::optional(r->family) : std::nullopt, c.family) << c.what;
  }
  auto row = webfonts::parse_lookup("[" + entry("Lora") + "]", "Lora");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->viet);
  EXPECT_TRUE(row->italic);
  EXPECT_EQ(row->weights, (std::vector<std::uint32_t>{400, 700}));
  // An ordered JSON object keeps insertion order, so the comparison below fixes the order of the
  // keys as well as their values.
  nlohmann::ordered_json j = *row;
  EXPECT_EQ(j.dump(), R"({"family":"Lora","category":"serif","viet":true,"weights":[400,700],"italic":true,"license":"OFL"})");
  // Absent lists are allowed and read as false or empty, unlike the null subsets above, which are
  // refused.
  auto bare = webfonts::parse_lookup(R"([{"family":"Bare","type":"google"}])", "bare");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->viet);
  EXPECT_TRUE(bare->weights.empty());
}

// Only the first address in the sheet counts, so a woff2 in front hides a later ttf. The host must
// match exactly, including case, and end where the path begins; quotes are accepted, but a leading
// blank or a missing bracket is not.
TEST(WebFontRules, StyleSheetAddress) {
  const std::string host = "fonts.gstatic.com";
  struct Case {
    std::string css;
    std::optional<std::string> url;
  } cases[] = {
      {"src: url(https://fonts.gstatic.com/s/a.ttf) format('truetype');", "https://fonts.gstatic.com/s/a.ttf"},
      {"src: url('https://fonts.gstatic.com/s/a.ttf');", "https://fonts.gstatic.com/s/a.ttf"},
      {"src: url(https://fonts.gstatic.com/s/a.woff2); src: url(https://fonts.gstatic.com/s/a.ttf);", std::nullopt},
      {"src: url(http://fonts.gstatic.com/s/a.ttf);", std::nullopt},
      {"src: url(https://fonts.gstatic.com.evil.test/s/a.ttf);", std::nullopt},
      {"src: url(https://FONTS.gstatic.com/s/a.ttf);", std::nullopt},
      {"src: url( https://fonts.gstatic.com/s/a.ttf);", std::nullopt},
      {"src: url(https://fonts.gstatic.com/s/a.ttf", std::nullopt},
      {"no address", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(webfonts::ttf_url(c.css, host), c.url) << c.css;
}

TEST_F(WebFonts, LookupSkipsBadNamesAndKeepsOneRowPerFamily) {
  // Both spellings of Roboto are requested, since duplicates are merged by the family in the
  // answer. "Open-Sans" is dropped before any request.
  auto r = webfonts::webfont_lookup({"Roboto", "roboto ", "Open-Sans", "Open Sans"});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].family, "Roboto");
  EXPECT_EQ((*r)[1].family, "Open Sans");
  std::vector<std::string> asked;
  for (const auto& q : server->requests()) {
    asked.push_back(q.query);
    EXPECT_EQ(q.headers.at("User-Agent"), lib::user_agent());
  }
  // Names go out trimmed, in the order given and with a plus for the space.
  EXPECT_EQ(asked, (std::vector<std::string>{"family=Roboto", "family=roboto", "family=Open+Sans"}));
  // Spelled out in full, so any change to the product name or version in the agent string must be
  // repeated here.
  EXPECT_EQ(lib::user_agent(), "VelmarDesignAlbum/0.169.56");
}

TEST_F(WebFonts, LookupAsksForTwelveNamesAtMost) {
  std::vector<std::string> names;
  // Good and bad names alternate. If bad ones used up places, the first twelve entries would give
  // only six requests; twelve requests show that the limit counts valid names.
  for (int i = 0; i < 15; ++i) {
    names.push_back("Name " + std::to_string(i));
    names.push_back("Bad-" + std::to_string(i));
  }
  auto r = webfonts::webfont_lookup(names);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(server->request_count(), 12u);
}

// A search whose look-ups all failed says so; one that was answered, even
// without a match, is an empty list.
TEST_F(WebFonts, LookupsThatAllFailSaySo) {
  struct Case {
    const char* what;
    std::function<Reply(const ServedRequest&)> answer;
    bool fails;
  };
  const Case cases[] = {
      {"every reply cut short",
       [](const ServedRequest&) {
         Reply x;
         x.body = "[";
         // One byte is sent where a hundred are promised, so the transfer itself fails.
         x.declared_length = 100;
         return x;
       },
       true},
      {"every reply an error page",
       [](const ServedRequest&) {
         Reply x;
         x.status = 503;
         x.body = "<html>busy</html>";
         return x;
       },
       true},
      {"the first reply cut short, the second answered",
       [n = std::make_shared<int>(0)](const ServedRequest&) {
         Reply x;
         x.content_type = "application/json";
         x.body = "[]";
         // The counter sits behind a shared pointer, so copies of the handler share it. Only the
         // first request gets the false length; the second receives a complete empty array, which
         // is enough for the search to succeed.
         if ((*n)++ == 0) x.declared_length = 100;
         return x;
       },
       false},
  };
  for (const auto& c : cases) {
    // Takes the place of the catalogue route from the fixture for this case.
    server->route("/v1/fonts", c.answer);
    auto r = webfonts::webfont_lookup({"Roboto", "Open Sans"});
    if (c.fails) {
      ASSERT_FALSE(r) << c.what;
      // A search from position 0 makes this a prefix check; the text after the prefix depends on
      // the failure.
      EXPECT_EQ(r.error().rfind("Không tra được font trên mạng: ", 0), 0u) << c.what << ": " << r.error();
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_TRUE(r->empty()) << c.what;
    }
  }
}

TEST_F(WebFonts, FetchClampsTheWeightAndKeepsTheNameAsAsked) {
  serve_font();
  // The request is clamped to 100 to 900, but the file keeps the number asked for: 950 is
  // requested as 900 and saved as Lora-950.ttf.
  for (auto [weight, file] : {std::pair{950u, "Lora-950.ttf"}, std::pair{0u, "Lora-0.ttf"}}) {
    auto r = webfonts::webfont_fetch("Lora", weight, false);
    ASSERT_TRUE(r) << r.error();
    const fs::path expected = data.path() / "web-fonts-preview" / file;
    EXPECT_EQ(r->file, expected.string());
    EXPECT_EQ(read_text(expected), std::string(font_body.begin(), font_body.end()));
    EXPECT_TRUE(r->data_uri.starts_with("data:font/ttf;base64,AAEAAA"));
  }
  std::vector<std::string> css_queries;
  for (const auto& q : server->requests())
    if (q.path == "/css2") css_queries.push_back(q.query);
  EXPECT_EQ(css_queries,
            (std::vector<std::string>{"family=Lora:ital,wght@0,900", "family=Lora:ital,wght@0,100"}));
}

TEST_F(WebFonts, SecondFetchAnswersFromThePreviewFolderUnlessTheFileIsSpoilt) {
  serve_font();
  ASSERT_TRUE(webfonts::webfont_fetch("Lora", 400, false));
  const std::size_t after_first = server->request_count();
  // Goes through the command dispatcher, so the JSON argument names and the reply keys are tested
  // too. The unchanged request count proves that neither the sheet nor the font was asked for
  // again.
  auto again = testsupport::call_command("webfont_fetch", {{"family", "Lora"}, {"weight", 400}, {"italic", false}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(server->request_count(), after_first);
  auto keys = std::vector<std::string>();
  for (auto it = again->begin(); it != again->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "dataUri"}));
  // A cached file that no longer looks like a font is fetched again.
  std::ofstream(data.path() / "web-fonts-preview" / "Lora-400.ttf", std::ios::binary) << "<html>";
  // The temporary stream above is closed at the end of its statement, so the spoilt text is on
  // disk before this fetch looks at the file.
  ASSERT_TRUE(webfonts::webfont_fetch("Lora", 400, false));
  EXPECT_GT(server->request_count(), after_first);
  EXPECT_EQ(read_text(data.path() / "web-fonts-preview" / "Lora-400.ttf"),
            std::string(font_body.begin(), font_body.end()));
}

TEST_F(WebFonts, FetchFailures) {
  serve_font();
  struct Case {
    // An empty `css` selects the generated sheet, and an empty `body` leaves the font bytes as
    // they were. The collection is 24 bytes long, so it fails on its signature and not on its
    // length; the oversized body is 20971520 bytes plus the four of its signature.
    const char* what;
    std::string css;
    std::string body;
    bool chunked;
    std::string error;
  } cases[] = {
      {"woff2 first", "src: url(" + server->url(kFiles, "/a.woff2") + "); src: url(" + server->url(kFiles, "/a.ttf") + ");",
       "", false, "Google Fonts không có mặt chữ này"},
      {"another host", "src: url(https://elsewhere.test/a.ttf);", "", false, "Google Fonts không có mặt chữ này"},
      {"twelve bytes", "", "OTTO12345678", false, "File tải về không phải font"},
      {"a web page", "", "<html><body>not found</body></html>", false, "File tải về không phải font"},
      {"a collection", "", "ttcf" + std::string(20, '\0'), false, "File tải về không phải font"},
      {"over 20 MiB", "", std::string("OTTO") + std::string(20971520, 'x'), true, "File tải về không phải font"},
  };
  for (const auto& c : cases) {
    css = c.css;
    if (!c.body.empty()) font_body = bytes_of(c.body);
    chunked = c.chunked;
    auto r = webfonts::webfont_fetch("Lora", 400, false);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    // Every case uses the same file name, so a rejected download left on disk could also affect
    // the cases after it.
    EXPECT_FALSE(fs::exists(data.path() / "web-fonts-preview" / "Lora-400.ttf")) << c.what;
  }
  // Thirteen bytes with a signature pass.
  css.clear();
  font_body = bytes_of("OTTO123456789");
  EXPECT_TRUE(webfonts::webfont_fetch("Lora", 400, false));

  EXPECT_EQ(webfonts::webfont_fetch("Lora-Bold", 400, false).error(), "Tên font không hợp lệ");
  // A service that cannot be reached.
  webfonts::Settings s = webfonts::settings();
  s.hosts.css = "127.0.0.1:1";
  webfonts::set_settings(s);
  // Italic 700 has not been fetched in this test, so no preview can answer and the unreachable
  // style sheet host must be contacted. Weight 400 was stored just above.
  auto down = webfonts::webfont_fetch("Lora", 700, true);
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Không kết nối được Google Fonts: ")) << down.error();
}

TEST_F(WebFonts, InstallNeedsAFetchFirst) {
  serve_font();
  // Without a preview the install reports an error and does not download the font itself.
  EXPECT_EQ(webfonts::webfont_install("Lora", 700, true).error(), "Chưa tải font này — bấm xem thử trước");
  ASSERT_TRUE(webfonts::webfont_fetch("Lora", 700, true));
  auto r = testsupport::call_command("webfont_install", {{"family", "Lora"}, {"weight", 700}, {"italic", true}});
  ASSERT_TRUE(r) << r.error();
  // The result is the folder, not the path of the installed file.
  EXPECT_EQ(*r, (data.path() / "web-fonts").string());
  EXPECT_TRUE(fs::is_regular_file(data.path() / "web-fonts" / "Lora-700i.ttf"));
  // The preview stays in place, so the install copies the font instead of moving it.
  EXPECT_TRUE(fs::is_regular_file(data.path() / "web-fonts-preview" / "Lora-700i.ttf"));
  // This name was never fetched either, yet the error is about the name: validity is checked
  // before the preview is looked for.
  EXPECT_EQ(webfonts::webfont_install("Lo ra!", 700, true).error(), "Tên font không hợp lệ");
}

}  // namespace
