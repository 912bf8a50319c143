// The bridge's JSON text must read and write exactly what the general JSON
// library does, only faster, and must never pass invalid UTF-8 to the page.
#include <gtest/gtest.h>

#include <string>

#include "lib/wire.hpp"

namespace {

using nlohmann::json;

TEST(Wire, RoundTripsAgainstTheJsonLibrary) {
  const char* texts[] = {
      R"({"id":7,"cmd":"save_project","args":{"path":"/a/b c.album","content":"{\"x\":1}"}})",
      R"([1,-2,3.5,1e300,-0.25,18446744073709551615,-9223372036854775808,true,false,null])",
      R"({"s":"tab\tnl\ncr\rq\"bs\\sl\/u\u00e9\u4e2d\ud83d\ude00ctl\u0001"})",
      R"({"nested":[[[]],{},{"a":[{"b":null}]}],"empty":""})",
      R"("Ảnh – “quoted” \u2028")",
      " \n\t{ \"a\" : [ 1 , 2 ] } \r\n",
  };
  for (const char* t : texts) {
    auto mine = lib::parse_json_text(t);
    ASSERT_TRUE(mine) << t;
    json theirs = json::parse(t);
    EXPECT_EQ(*mine, theirs) << t;
    EXPECT_EQ(json::parse(lib::to_json_text(theirs)), theirs) << t;
  }
}

TEST(Wire, RefusesMalformedText) {
  const char* bad[] = {"",       "{",         "[1,]",        R"({"a":1,})", R"({"a" 1})", "01",
                       "1.",     "-",         "\"unterminated", "\"ctl\x01\"", R"("\x")",   "tru",
                       "[1] [2]", R"("\u12")", "nul",         "{\"a\":1}}"};
  for (const char* t : bad) EXPECT_FALSE(lib::parse_json_text(t)) << t;
}

TEST(Wire, InvalidUtf8BecomesReplacementCharacter) {
  const std::string invalid = std::string("a\xff") + "b\xc3" + "\xe2\x82";  // stray, cut 2-byte, cut 3-byte
  const std::string out = lib::to_json_text(json(invalid));
  EXPECT_EQ(out, "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
  EXPECT_FALSE(json::parse(out, nullptr, false).is_discarded());
  auto in = lib::parse_json_text("\"x\xc0\xafy\"");  // overlong encoding
  ASSERT_TRUE(in);
  EXPECT_EQ(in->get<std::string>(), "x\xef\xbf\xbd\xef\xbf\xbdy");
  // Lone surrogates in escapes.
  auto lone = lib::parse_json_text(R"("\ud800x\udc00")");
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->get<std::string>(), "\xef\xbf\xbdx\xef\xbf\xbd");
}

TEST(Wire, ControlCharactersAreEscaped) {
  std::string s = "\x01\x1f\n\"\\";
  EXPECT_EQ(lib::to_json_text(json(s)), R"("\u0001\u001f\n\"\\")");
}

TEST(Wire, LargeStringsSurvive) {
  std::string big(8u << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = '"';
  auto back = lib::parse_json_text(lib::to_json_text(json(big)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_ref<const std::string&>(), big);
}

TEST(Wire, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  EXPECT_FALSE(lib::parse_json_text(deep));
}

}  // namespace
