// The page's content-security policy and the one outside picture source the
// account settings may add to it.
#include "lib/policy.hpp"

#include <gtest/gtest.h>

#include "support/env.hpp"
#include "support/files.hpp"

namespace {

TEST(PagePolicy, OnlyOurSchemesAndNoScriptFromText) {
  const std::string p = lib::page_policy(std::nullopt);
  EXPECT_EQ(p,
            "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: vrkho: data: blob:; font-src 'self' asset: vrkho: data: blob:; "
            "media-src 'self' asset: vrkho: data: blob:; connect-src 'self' asset: vrkho: data: blob:; "
            "worker-src 'self'; frame-src 'self'; child-src 'self'; form-action 'self'; base-uri 'self'; "
            "object-src 'none'; manifest-src 'self'");
  const std::string with = lib::page_policy("https://dl.example.com");
  EXPECT_NE(with.find("img-src 'self' asset: vrkho: data: blob: https://dl.example.com;"), std::string::npos);
  EXPECT_NE(with.find("connect-src 'self' asset: vrkho: data: blob:;"), std::string::npos);  // pictures only
}

TEST(PagePolicy, ImageOriginFromTheAccountSettings) {
  struct Case {
    const char* text;
    bool test_mode;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"base":"https://dl.example.com","token":"t"})", false, "https://dl.example.com"},
      {R"({"base":"https://dl.example.com:8443/v3/"})", false, "https://dl.example.com:8443"},
      {R"({"base":"http://127.0.0.1:5001"})", true, "http://127.0.0.1:5001"},
      {R"({"base":"http://127.0.0.1:5001"})", false, std::nullopt},  // plain http outside test mode
      {R"({"base":"http://dl.example.com"})", true, std::nullopt},   // and never to another host
      {R"({"base":"https://user@dl.example.com"})", false, std::nullopt},
      {R"({"base":"https://dl.example.com; script-src *"})", false, std::nullopt},
      {R"({"base":"https://:443"})", false, std::nullopt},
      {R"({"base":"https://dl.example.com:99999"})", false, std::nullopt},
      {R"({"base":"ftp://dl.example.com"})", false, std::nullopt},
      {R"({"token":"t"})", false, std::nullopt},
      {R"({"base":5})", false, std::nullopt},
      {"not json", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lib::image_origin_of(c.text, c.test_mode), c.want) << c.text;
}

TEST(PagePolicy, BuiltFromTheDataFolderEachTime) {
  testsupport::TestDataDir data;
  EXPECT_EQ(lib::current_page_policy(), lib::page_policy(std::nullopt));
  testsupport::write_text(data.path() / "account.json", R"({"base":"http://127.0.0.1:7001"})");
  EXPECT_EQ(lib::current_page_policy(), lib::page_policy("http://127.0.0.1:7001"));
}

}  // namespace
