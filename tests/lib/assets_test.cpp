/*
 * Looks up brotli-compressed files by request path and checks the status, mime type and body that
 * come back. Most sets are built by hand: OwnedSet compresses plain texts and points a
 * lib::AssetSet at the results, and serve_asset has to return the texts unchanged. The failing
 * cases use a set with no start page and one with bytes that don't decompress. The last part
 * checks the set built into the binary, whose contents depend on whether the web UI was built.
 */
#include "lib/assets.hpp"

#include <gtest/gtest.h>

namespace {
// The entries in set are bare pointers into files, so files must not change or go away while set
// is in use.
struct OwnedSet {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
  lib::AssetSet set;
  explicit OwnedSet(const std::vector<std::pair<std::string, std::string>>& in) {
    for (auto& [k, v] : in) files.emplace_back(k, lib::brotli_compress(v));
    // Runs as a second loop because growing files moves its elements, and short keys are commonly
    // stored inside the string object itself. Pointers taken in the first loop could be left
    // dangling.
    for (auto& [k, v] : files) set.entries.push_back({k.c_str(), v.data(), v.size()});
  }
};

std::string text(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }
}  // namespace

TEST(Assets, LookupFallbacks) {
  const std::string png("\x89PNG\r\n\x1a\n-rest", 13);
  OwnedSet s({{"/index.html", "<html>doc</html>"},
              {"/assets/index-A1b2C3d4.css", "body{}"},
              {"/assets/index-A1b2C3d4.js", "export{}"},
              {"/about.html", "about"},
              {"/guide/index.html", "guide"},
              {"/logo.png", png},
              {"/picture.dat", std::string("\xff\xd8\xff\xe0jpeg", 8)},
              {"/favicon.svg", "<svg/>"}});
  struct Case {
    const char* path;
    const char* body;
    const char* mime;
  };
  // A path without an extension is tried as a page: /about finds /about.html and /guide finds
  // /guide/index.html. What matches nothing, such as /no/such/screen, gets /index.html with status
  // 200.
  const Case cases[] = {
      {"/", "<html>doc</html>", "text/html"},
      {"", "<html>doc</html>", "text/html"},
      {"/about", "about", "text/html"},
      {"/guide", "guide", "text/html"},
      {"/no/such/screen", "<html>doc</html>", "text/html"},
      {"/assets/index-A1b2C3d4.css", "body{}", "text/css"},
      {"/assets/index-A1b2C3d4.js", "export{}", "text/javascript"},
      {"/favicon.svg", "<svg/>", "image/svg+xml"},
      {"/picture.dat", nullptr, "image/jpeg"},  // pictures are recognised by content
      {"/logo.png", nullptr, "image/png"},
  };
  for (const auto& c : cases) {
    auto r = lib::serve_asset(s.set, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.mime, c.mime) << c.path;
    // A null body marks binary content that the table does not compare; the PNG is compared whole
    // after the loop.
    if (c.body) {
      EXPECT_EQ(text(r.body), c.body) << c.path;
    }
  }
  EXPECT_EQ(text(lib::serve_asset(s.set, "/logo.png").body), png);
}

TEST(Assets, MissingDocumentIs500) {
  // With no /index.html the fallback itself has nothing to serve, hence 500 and not 404.
  OwnedSet s(std::vector<std::pair<std::string, std::string>>{{"/only.css", "x"}});
  auto r = lib::serve_asset(s.set, "/");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.mime, "text/plain");
  EXPECT_FALSE(r.body.empty());
}

TEST(Assets, CorruptStreamIsAbsent) {
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  lib::AssetSet set;
  set.entries.push_back({"/index.html", junk, sizeof junk});
  // A failed decompression looks the same to the caller as a missing entry.
  EXPECT_FALSE(set.lookup("/index.html").has_value());
  EXPECT_EQ(lib::serve_asset(set, "/").status, 500);
}

TEST(Assets, EmbeddedSetServesTheBuiltPage) {
  auto set = lib::embedded_assets();
  // These checks stand before the skip because they hold even in a binary without the web UI.
  EXPECT_EQ(set.script_hashes.size(), 5u);
  EXPECT_TRUE(set.page_hashes.empty());
  for (const auto& h : set.script_hashes) EXPECT_TRUE(h.starts_with("sha256-")) << h;
  if (set.entries.empty()) GTEST_SKIP() << "web UI not built into this binary";
  auto r = lib::serve_asset(set, "/");
  ASSERT_EQ(r.status, 200);
  std::string doc = text(r.body);
  EXPECT_NE(doc.find("<title>Velmar Design Album</title>"), std::string::npos);
  EXPECT_NE(doc.find("id=\"root\""), std::string::npos);
  // Every script and style the document names is in the set.
  for (std::size_t p = doc.find("/assets/"); p != std::string::npos; p = doc.find("/assets/", p + 1)) {
    std::string key = doc.substr(p, doc.find('"', p) - p);
    EXPECT_NE(set.find(key), nullptr) << key;
  }
  // These paths lie outside /assets/, so the scan above does not reach them and they are listed by
  // hand.
  for (const char* pic : {"/logo.png", "/bg-assets.jpeg", "/bg_mkt.jpeg", "/hub/news-1.2.jpg",
                          "/hub/news-1.2-plain.jpg", "/hub/update-1.2.jpg", "/favicon.svg"})
    EXPECT_NE(set.find(pic), nullptr) << pic;
}

TEST(Assets, CspHashForm) {
  // SHA-256 of the empty text, base64.
  EXPECT_EQ(lib::csp_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}
