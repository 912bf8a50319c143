// The loopback test base that stands for the three web-font services in
// test mode: the address rule, and a lookup, a preview download and an
// install through a plain-http loopback server.
#include <gtest/gtest.h>

#include "support/env.hpp"
#include "support/font_writer.hpp"
#include "support/update_server.hpp"
#include "webfonts/webfonts.hpp"

namespace {

namespace fs = std::filesystem;

// Builds an answer from a body alone, leaving the other fields at the defaults of Answer.
testsupport::UpdateServer::Answer body(std::string text) {
  testsupport::UpdateServer::Answer a;
  a.body = std::move(text);
  return a;
}

// An address is accepted only when the title has the expected form as well, so the last row fails
// on its title although its address is good.
TEST(WebFontTestBase, LoopbackHttpInTestModeOnly) {
  struct Case {
    const char* title;
    const char* value;
    const char* want;  // nullptr: no base
  };
  // The first row shows the clean-up: outer blanks and both trailing slashes go. The refused rows
  // each break one rule: no port, https, a host that is not loopback, a user part before the host.
  const Case cases[] = {
      {"[t]", "  http://127.0.0.1:8123// ", "http://127.0.0.1:8123"},
      {"[t]", "http://localhost:8123", "http://localhost:8123"},
      {"[t]", "http://127.0.0.1", nullptr},
      {"[t]", "https://127.0.0.1:8123", nullptr},
      {"[t]", "http://fonts.googleapis.com:80", nullptr},
      {"[t]", "http://user@127.0.0.1:8123", nullptr},
      {"t[", "http://127.0.0.1:8123", nullptr},
  };
  for (const auto& c : cases) {
    testsupport::EnvGuard env;
    env.set("VELMAR_TEST_TITLE", c.title);
    env.set("VELMAR_TEST_WEBFONT_BASE", c.value);
    EXPECT_EQ(webfonts::test_base(), c.want ? std::optional<std::string>(c.want) : std::nullopt) << c.title << " " << c.value;
  }
}

// The order matters: the install works from what the fetch has stored, so it cannot come before
// it.
TEST(WebFontTestBase, LookupFetchAndInstallThroughTheLoopbackServer) {
  webfonts::set_settings({});
  testsupport::TestDataDir data;
  testsupport::UpdateServer server;
  data.env.set("VELMAR_TEST_WEBFONT_BASE", server.base());
  const auto font = testsupport::make_font(testsupport::named_font("Velvetine"));

  server.set("/v1/fonts", body(R"([{"family":"Velvetine","category":"serif","license":"OFL","type":"google",)"
                               R"("subsets":["latin","vietnamese"],"weights":[400],"styles":["normal"]}])"));
  // The style sheet names the real file host; the loopback server stands for it.
  server.set("/css2", body("@font-face { src: url(https://fonts.gstatic.com/s/velvetine/v1/a.ttf) format('truetype'); }"));
  // This path equals the one in the style sheet, since only the host part is replaced on the way
  // to the loopback server.
  server.set("/s/velvetine/v1/a.ttf", body(std::string(font.begin(), font.end())));

  auto found = webfonts::webfont_lookup({"Velvetine"});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_TRUE((*found)[0].viet);

  auto fetched = webfonts::webfont_fetch("Velvetine", 400, false);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_TRUE(fetched->data_uri.starts_with("data:font/ttf;base64,"));
  // One hit here proves that the font file request really went to the loopback server and not to
  // the host named in the sheet.
  EXPECT_EQ(server.count("/s/velvetine/v1/a.ttf"), 1u);

  auto dir = webfonts::webfont_install("Velvetine", 400, false);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(fs::is_regular_file(fs::path(*dir) / "Velvetine-400.ttf"));
}

}  // namespace
