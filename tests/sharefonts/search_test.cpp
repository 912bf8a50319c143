#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "sharefonts/sharefonts.hpp"
#include "support/dispatch_call.hpp"
#include "sites.hpp"

namespace {

using sharefonts::ShareFont;
using testsupport::Reply;
using testsupport::ServedRequest;

std::string fixture(const std::string& name) {
  const char* src = std::getenv("VELMAR_SOURCE_DIR");
  std::ifstream f(std::string(src ? src : ".") + "/tests/fixtures/sharefonts/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

struct Row {
  std::string slug, name, license;
  bool commercial;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const std::vector<ShareFont>& v) {
  std::vector<Row> out;
  for (const auto& f : v) out.push_back({f.slug, f.name, f.license, f.commercial});
  return out;
}

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.slug << ", " << r.name << ", " << r.license << ", " << r.commercial << "}";
}

// ---------------------------------------------------------------- text functions

TEST(Text, TagsEntitiesAndBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<b>Great</b>  Vibes", "Great Vibes"},
      {"a > b", "a b"},
      {"Rock &amp; Roll", "Rock & Roll"},
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"Ja&#039;far &#39;x&#39; &quot;q&quot;", "Ja'far 'x' \"q\""},
      {"\n\t Nhà\u00A0Hát\u3000Lớn  ", "Nhà Hát Lớn"},
      {"open <tag never closed", "open"},
      {"&eacute;", "&eacute;"},
  };
  for (const auto& c : cases) EXPECT_EQ(sharefonts::strip_tags(c.in), c.out) << c.in;
  EXPECT_EQ(sharefonts::decode_entities("&amp;nbsp;&nbsp;"), "&nbsp; ");
  EXPECT_EQ(sharefonts::between("a[b]c[d]", "[", "]"), "b");
  EXPECT_EQ(sharefonts::between("a]b[c", "[", "]"), std::nullopt);
  EXPECT_EQ(sharefonts::between("abc", "[", "]"), std::nullopt);
}

TEST(Text, NamesMatchByLettersAndDigits) {
  EXPECT_EQ(sharefonts::norm("Open Sans"), "opensans");
  EXPECT_EQ(sharefonts::norm("open-sans"), "opensans");
  EXPECT_EQ(sharefonts::norm("Bé Vui 2"), "bvui2");
  struct Case {
    const char* a;
    const char* b;
    bool match;
  } cases[] = {
      {"Lobster", "Lobster Two", true}, {"Lobster Two", "lobster", true}, {"Ab", "Ab", false},
      {"Abc", "abc", true},             {"Abc", "Abcd", false},           {"Abcd", "Abcde", true},
      {"Great Vibes", "Great-Vibes", true}, {"Vibes", "Great Vibes", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sharefonts::name_matches(c.a, c.b), c.match) << c.a << " / " << c.b;
}

// ---------------------------------------------------------------- result pages

TEST(Pages, DaFont) {
  sharefonts::set_sites({});
  auto r = sharefonts::parse_dafont(fixture("dafont-search.html"));
  for (const auto& f : r) EXPECT_EQ(f.source, "dafont");
  EXPECT_EQ(rows(r), (std::vector<Row>{{"great_vibes", "Great Vibes", "100% Free", true},
                                       {"great_vibes_pro", "Great Vibes Pro", "Free for personal use", false},
                                       {"great_rock", "Great Rock & Roll", "Public Domain", true},
                                       {"great-mystery", "Great Mystery", "", false}}));
}

TEST(Pages, FontsOfTheOtherSite) {
  auto r = sharefonts::parse_1001(fixture("1001fonts-search.html"));
  for (const auto& f : r) EXPECT_EQ(f.source, "1001fonts");
  EXPECT_EQ(rows(r),
            (std::vector<Row>{{"great-vibes", "Great Vibes", "free for commercial use", true},
                              {"great-lakes", "Great Lakes", "not free for commercial use", false},
                              {"great-day", "Great Day", "free for personal and commercial use", false},
                              {"great-escape", "Great & Escape", "free for commercial use with attribution", true},
                              {"great-plain", "Great Plain", "", false}}));
}

TEST(Pages, LayoutsThatNoLongerMatchGiveNothing) {
  EXPECT_TRUE(sharefonts::parse_dafont("<html><body>nothing here</body></html>").empty());
  EXPECT_TRUE(sharefonts::parse_1001("").empty());
  EXPECT_TRUE(sharefonts::parse_dafont("<div class=\"lv1left").empty());
}

// ---------------------------------------------------------------- search over loopback

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = sites.server;
    const std::string dafont = replace_all(fixture("dafont-search.html"), "dl.dafont.com", s.host(sharetest::kDownload));
    s.route("/search.php", [this, dafont](const ServedRequest& r) {
      Reply x;
      x.body = dafont_page ? dafont_page(r) : dafont;
      return x;
    });
    const std::string f1001 = fixture("1001fonts-search.html");
    s.route("/search.html", [f1001](const ServedRequest&) {
      Reply x;
      x.body = f1001;
      return x;
    });
  }
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& r : sites.server.requests()) out.push_back(r.host.substr(0, r.host.find(':')) + r.target);
    std::sort(out.begin(), out.end());
    return out;
  }
  sharetest::Sites sites;
  std::function<std::string(const ServedRequest&)> dafont_page;
};

TEST_F(Search, NamesAreCleanedAndSearchedOnceOnBothSites) {
  auto r = sharefonts::sharefont_search({"Great-Vibes", "great vibes", "!!!"});
  ASSERT_TRUE(r);
  EXPECT_EQ(queries(), (std::vector<std::string>{"www.1001fonts.test/search.html?search=Great+Vibes",
                                                 "www.dafont.test/search.php?q=Great+Vibes"}));
  // Exact names first, and among them the ones free for business; then the
  // prefix matches. Rows keep their arrival order otherwise.
  std::vector<std::string> got;
  for (const auto& f : *r) got.push_back(f.source + "/" + f.slug);
  EXPECT_EQ(got, (std::vector<std::string>{"dafont/great_vibes", "1001fonts/great-vibes", "dafont/great_vibes_pro"}));
}

// A DaFont result block as the page writes it.
std::string dafont_block(const std::string& download_host, const std::string& name, const std::string& slug,
                         const std::string& license) {
  return "<div class=\"lv1left\">" + name + "</div><a href=\"https://" + download_host + "/dl/?f=" + slug +
         "\">Download</a><a href=\"faq.php#copyright\">" + license + "</a>";
}

TEST_F(Search, OnlyTheFirstFourUsableNamesAreSearchedButAllRank) {
  dafont_page = [this](const ServedRequest& r) {
    if (r.query != "q=Delta") return std::string();
    const std::string dl = sites.server.host(sharetest::kDownload);
    return dafont_block(dl, "Delta Bold", "delta-bold", "100% Free") +
           dafont_block(dl, "Delta Display", "delta-display", "Free for personal use");
  };
  auto r = sharefonts::sharefont_search({"Alpha", "Beta", "_ _", "Gamma", "Delta", "Delta Display"});
  ASSERT_TRUE(r);
  std::vector<std::string> asked;
  for (const auto& q : sites.server.requests())
    if (q.path == "/search.php") asked.push_back(q.query);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"q=Alpha", "q=Beta", "q=Delta", "q=Gamma"}));
  // "Delta Display" was never searched, yet its row counts as exact and
  // ranks before a commercial row that only shares the prefix.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].slug, "delta-display");
  EXPECT_EQ((*r)[1].slug, "delta-bold");
}

TEST_F(Search, RankingAndTheEightRowCap) {
  dafont_page = [this](const ServedRequest& r) {
    if (r.query != "q=Lobster") return std::string();
    auto block = [&](const std::string& n, const std::string& s, const std::string& lic) {
      return dafont_block(sites.server.host(sharetest::kDownload), n, s, lic);
    };
    std::string page = block("Lobster Two", "lobster-two", "100% Free");  // prefix match, commercial
    page += block("Lobster", "lobster", "Free for personal use");        // exact, not commercial
    for (int i = 0; i < 8; ++i) page += block("Lobster " + std::to_string(i), "lobster-" + std::to_string(i), "Shareware");
    page += block("Lobster", "lobster", "duplicate slug");
    return page;
  };
  auto r = sharefonts::sharefont_search({"Lobster"});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 8u);
  EXPECT_EQ((*r)[0].slug, "lobster");
  EXPECT_EQ((*r)[1].slug, "lobster-two");
  EXPECT_EQ((*r)[2].slug, "lobster-0");
  EXPECT_EQ((*r)[7].slug, "lobster-5");
}

TEST_F(Search, NothingUsableAsksNothing) {
  auto r = testsupport::call_command("sharefont_search", {{"names", {"!!", "", "-_-", "Bé"}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nlohmann::ordered_json::array());
  EXPECT_EQ(sites.server.request_count(), 0u);
}

TEST_F(Search, AFailingSiteGivesNoRowsFromIt) {
  sites.server.route("/search.php", [](const ServedRequest&) {
    Reply x;
    x.status = 503;
    x.body = "<div class=\"lv1left\">Great Vibes</div>";
    return x;
  });
  auto r = testsupport::call_command("sharefont_search", {{"names", {"Great Vibes"}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(r->empty());
  for (const auto& row : *r) EXPECT_EQ(row["source"], "1001fonts");
  EXPECT_EQ((*r)[0].dump(),
            R"({"source":"1001fonts","slug":"great-vibes","name":"Great Vibes","license":"free for commercial use","commercial":true})");
}

}  // namespace
