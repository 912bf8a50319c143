#include <gtest/gtest.h>

#include "lib/manifest.hpp"
#include "sharefonts/sharefonts.hpp"
#include "sites.hpp"

namespace {

using testsupport::Reply;
using testsupport::ServedRequest;

TEST(Policy, AllowedHosts) {
  sharefonts::set_sites({});
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://dafont.com/x", true},
      {"https://www.dafont.com/search.php?q=a", true},
      {"https://dl.dafont.com/dl/?f=a", true},
      {"https://a.b.dafont.com/", true},
      {"https://WWW.DAFONT.COM/x", true},
      {"https://www.1001fonts.com/download/a.zip", true},
      {"https://1001fonts.com:8443/x", true},
      {"http://www.dafont.com/x", false},
      {"ftp://www.dafont.com/x", false},
      {"https://notdafont.com/x", false},
      {"https://dafont.com.evil.test/x", false},
      {"https://www.google.com/x", false},
      {"https:///x", false},
      {"www.dafont.com/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sharefonts::allowed_host(c.url), c.ok) << c.url;
}

TEST(Policy, DownloadAddressesValidateSourceAndSlug) {
  sharefonts::set_sites({});
  EXPECT_EQ(sharefonts::download_url("dafont", "roboto"), "https://dl.dafont.com/dl/?f=roboto");
  EXPECT_EQ(sharefonts::download_url("1001fonts", "great-vibes_2"), "https://www.1001fonts.com/download/great-vibes_2.zip");
  EXPECT_EQ(sharefonts::download_url("dafont", std::string(80, 'a')), "https://dl.dafont.com/dl/?f=" + std::string(80, 'a'));
  for (std::string bad : {std::string("Roboto"), std::string(""), std::string(81, 'a'), std::string("a/b"),
                          std::string("a.b"), std::string("a b"), std::string("..")})
    EXPECT_FALSE(sharefonts::download_url("dafont", bad)) << bad;
  EXPECT_FALSE(sharefonts::download_url("googlefonts", "roboto"));
  EXPECT_FALSE(sharefonts::download_url("DaFont", "roboto"));
}

class CappedReads : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = sites.server;
    // /hop?n=K moves K more times inside the site, then answers.
    s.route("/hop", [&s](const ServedRequest& r) {
      int n = std::stoi(r.query.substr(2));
      if (n == 0) {
        Reply x;
        x.body = "page";
        return x;
      }
      return Reply::redirect(s.url(n % 2 ? sharetest::kWeb : sharetest::kDownload, "/hop?n=" + std::to_string(n - 1)));
    });
    s.route("/to", [](const ServedRequest& r) { return Reply::redirect(r.query.substr(2)); });
    s.route("/page", [](const ServedRequest& r) {
      Reply x;
      x.body = "page from " + r.host + " for " + r.headers.at("User-Agent");
      return x;
    });
    s.route("/sized", [](const ServedRequest& r) {
      Reply x;
      x.body = std::string(std::stoul(r.query.substr(2)), 'x');
      x.chunked = r.target.find("chunked") != std::string::npos;
      return x;
    });
    s.route("/missing", [](const ServedRequest&) {
      Reply x;
      x.status = 404;
      x.body = "gone";
      return x;
    });
  }
  sharefonts::CappedRead read(const std::string& host, const std::string& path, std::size_t cap = 1000) {
    return sharefonts::read_capped(*sharefonts::client(20), sites.server.url(host, path), cap);
  }
  sharetest::Sites sites;
};

TEST_F(CappedReads, StatusHostAndRedirects) {
  auto& s = sites.server;
  struct Case {
    const char* what;
    std::string host, path;
    bool body;
  } cases[] = {
      {"a page", sharetest::kWeb, "/page", true},
      {"four moves inside the site", sharetest::kWeb, "/hop?n=4", true},
      {"a fifth move is not followed", sharetest::kWeb, "/hop?n=5", false},
      {"to plain http of the site", sharetest::kWeb, "/to?u=http://" + s.host(sharetest::kWeb) + "/page", false},
      {"to a look-alike domain", sharetest::kWeb, "/to?u=" + s.url(sharetest::kLookalike, "/page"), false},
      {"a page of the look-alike domain", sharetest::kLookalike, "/page", false},
      {"from one site to the other", sharetest::kWeb, "/to?u=" + s.url(sharetest::k1001, "/page"), true},
      {"a 404", sharetest::kWeb, "/missing", false},
  };
  for (const auto& c : cases) {
    auto r = read(c.host, c.path);
    EXPECT_TRUE(r.sent) << c.what;
    EXPECT_EQ(bool(r.body), c.body) << c.what;
  }
  auto page = read(sharetest::kWeb, "/page");
  ASSERT_TRUE(page.body);
  EXPECT_EQ(std::string(page.body->begin(), page.body->end()),
            "page from " + s.host(sharetest::kWeb) + " for " + lib::user_agent());
}

TEST_F(CappedReads, SizeCapWithAndWithoutDeclaredLength) {
  EXPECT_TRUE(read(sharetest::kWeb, "/sized?n=1000").body);
  EXPECT_FALSE(read(sharetest::kWeb, "/sized?n=1001").body);
  auto whole = read(sharetest::kWeb, "/sized?n=1000&chunked");
  ASSERT_TRUE(whole.body);
  EXPECT_EQ(whole.body->size(), 1000u);
  EXPECT_FALSE(read(sharetest::kWeb, "/sized?n=1001&chunked").body);
}

TEST_F(CappedReads, NothingListeningIsNotSent) {
  auto r = sharefonts::read_capped(*sharefonts::client(20), "https://127.0.0.1:1/page", 1000);
  EXPECT_FALSE(r.sent);
  EXPECT_FALSE(r.body);
}

}  // namespace
