// The loopback test base that stands for both font-sharing sites in test
// mode: the address rule, and a search, a pack download and an install
// through a plain-http loopback server.
#include <gtest/gtest.h>

#include "sharefonts/sharefonts.hpp"
#include "support/env.hpp"
#include "support/font_writer.hpp"
#include "support/update_server.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;

testsupport::UpdateServer::Answer body(std::string text) {
  testsupport::UpdateServer::Answer a;
  a.body = std::move(text);
  return a;
}

TEST(ShareTestBase, LoopbackHttpInTestModeOnly) {
  sharefonts::set_sites({});
  struct Case {
    const char* title;
    const char* value;
    const char* want;  // nullptr: no base
  };
  const Case cases[] = {
      {"[t]", "  http://127.0.0.1:8123// ", "http://127.0.0.1:8123"},
      {"[t]", "http://localhost:8123", "http://localhost:8123"},
      {"[t]", "http://127.0.0.1", nullptr},
      {"[t]", "https://127.0.0.1:8123", nullptr},
      {"[t]", "http://www.dafont.com:80", nullptr},
      {"[t]", "http://127.0.0.1:8123@evil.example", nullptr},
      {"[t]", "http://127.0.0.1.evil.example:8123", nullptr},
      {"t[", "http://127.0.0.1:8123", nullptr},
  };
  for (const auto& c : cases) {
    testsupport::EnvGuard env;
    env.set("VELMAR_TEST_TITLE", c.title);
    env.set("VELMAR_TEST_SHAREFONT_BASE", c.value);
    auto b = sharefonts::test_base();
    if (c.want) {
      EXPECT_EQ(b, std::optional<std::string>(c.want)) << c.value;
      EXPECT_EQ(sharefonts::download_url("dafont", "velvet"), std::string(c.want) + "/dl/?f=velvet");
      EXPECT_EQ(sharefonts::download_url("1001fonts", "velvet"), std::string(c.want) + "/download/velvet.zip");
    } else {
      EXPECT_EQ(b, std::nullopt) << c.title << " " << c.value;
      EXPECT_EQ(sharefonts::download_url("dafont", "velvet"), "https://dl.dafont.com/dl/?f=velvet") << c.value;
      EXPECT_FALSE(sharefonts::allowed_host("http://127.0.0.1:8123/dl/?f=velvet")) << c.value;
    }
  }
  // Only addresses below the base itself: not another port, not a look-alike authority.
  testsupport::EnvGuard env;
  env.set("VELMAR_TEST_TITLE", "[t]");
  env.set("VELMAR_TEST_SHAREFONT_BASE", "http://127.0.0.1:8123");
  EXPECT_TRUE(sharefonts::allowed_host("http://127.0.0.1:8123/search.php?q=a"));
  EXPECT_FALSE(sharefonts::allowed_host("http://127.0.0.1:8124/search.php?q=a"));
  EXPECT_FALSE(sharefonts::allowed_host("http://127.0.0.1:81234/x"));
  EXPECT_FALSE(sharefonts::allowed_host("http://127.0.0.1:8123.evil.test/x"));
  EXPECT_TRUE(sharefonts::allowed_host("https://www.dafont.com/x"));
}

TEST(ShareTestBase, SearchFetchAndInstallThroughTheLoopbackServer) {
  sharefonts::set_sites({});
  testsupport::TestDataDir data;
  testsupport::UpdateServer server;
  data.env.set("VELMAR_TEST_SHAREFONT_BASE", server.base());

  const std::string page =
      R"(<div class="lv1left dfbg"><strong>Velvet Script</strong> by <a href="/x">Someone</a></div>)"
      R"(<a href="//dl.dafont.com/dl/?f=velvet_script" class="dl">Download</a>)"
      R"(<a href="/faq.php#copyright">100% Free</a>)";
  server.set("/search.php", body(page));
  server.set("/search.html", body("<html>nothing here</html>"));
  testsupport::ZipSpec zip;
  testsupport::ZipItem item;
  item.name = "Velvet/VelvetScript-Regular.ttf";
  item.data = testsupport::make_font(testsupport::named_font("Velvet Script"));
  zip.items.push_back(item);
  const auto archive = testsupport::make_zip(zip);
  server.set("/dl/", body(std::string(archive.begin(), archive.end())));

  auto found = sharefonts::sharefont_search({"Velvet Script"});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].source, "dafont");
  EXPECT_EQ((*found)[0].slug, "velvet_script");
  EXPECT_TRUE((*found)[0].commercial);
  EXPECT_EQ(server.count("/search.html"), 1u);

  auto pack = sharefonts::sharefont_fetch("dafont", "velvet_script");
  ASSERT_TRUE(pack) << pack.error();
  ASSERT_EQ(pack->faces.size(), 1u);
  EXPECT_EQ(pack->faces[0].family, "Velvet Script");
  EXPECT_EQ(server.count("/dl/"), 1u);

  auto dir = sharefonts::sharefont_install("dafont", "velvet_script");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(fs::is_regular_file(fs::path(*dir) / "share" / "dafont-velvet_script" / pack->faces[0].file));
}

}  // namespace
