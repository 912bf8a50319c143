// The bridge's JSON text must read and write exactly what the general JSON
// library does, only faster, and must never pass invalid UTF-8 to the page.
#include <gtest/gtest.h>

#include <string>

#include "lib/wire.hpp"

namespace {

using nlohmann::json;

// Each text is read by both of lib's readers and by the JSON library, and the three values must
// agree. The writer is judged by reading its output back, so its spelling of a number may differ
// from the library's as long as the value is the same.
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
    auto given = lib::parse_json_buffer(std::string(t));
    ASSERT_TRUE(given) << t;
    EXPECT_EQ(*given, theirs) << t;
    EXPECT_EQ(json::parse(lib::to_json_text(theirs)), theirs) << t;
  }
}

TEST(Wire, RefusesMalformedText) {
  // Some entries begin with a valid value and fail only on what follows: "[1] [2]" and
  // "{\"a\":1}}" must not be accepted for their first part.
  const char* bad[] = {"",       "{",         "[1,]",        R"({"a":1,})", R"({"a" 1})", "01",
                       "1.",     "-",         "\"unterminated", "\"ctl\x01\"", R"("\x")",   "tru",
                       "[1] [2]", R"("\u12")", "nul",         "{\"a\":1}}"};
  for (const char* t : bad) EXPECT_FALSE(lib::parse_json_text(t)) << t;
  for (const char* t : bad) EXPECT_FALSE(lib::parse_json_buffer(std::string(t))) << t;
}

TEST(Wire, InvalidUtf8BecomesReplacementCharacter) {
  const std::string invalid = std::string("a\xff") + "b\xc3" + "\xe2\x82";  // stray, cut 2-byte, cut 3-byte
  const std::string out = lib::to_json_text(json(invalid));
  // One replacement character per invalid byte: ff gives one, the cut c3 one, and the cut pair e2
  // 82 two. kho::percent_decode differs here, as it turns a broken-off pair into a single one.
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
  // One quote per 4096 bytes makes 2048 of them in 8 MiB. Each needs a backslash, so the written
  // text is longer than the string and plain runs alternate with escapes.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = '"';
  auto back = lib::parse_json_text(lib::to_json_text(json(big)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_ref<const std::string&>(), big);
}

// A text given up to the reader has its long strings decoded over itself;
// what it reads must be what the copying reader reads, byte for byte.
TEST(Wire, ReadingOverTheTextReadsTheSame) {
  const std::string mb(1u << 20, 'x');
  // The escapes take 52 bytes as text and 19 once decoded. Each copy therefore frees 33 bytes for
  // a reader that decodes over its own input.
  const std::string every_escape = R"(\"\\\/\b\f\n\r\t\u0000\u001f\u00e9\u4e2d\ud83d\ude00)";
  const std::string lone = R"(\ud800x\udc00)";
  // Six bytes that each become a three-byte replacement character, so 6 grow to 18. At the start
  // of a string the output would overrun text not read yet; after two runs of escapes the 66 freed
  // bytes cover the 12 extra.
  const std::string invalid = "\xff\xc3\xe2\x82\xc0\xaf";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain", R"({"id":1,"cmd":"c","args":{"text":")" + mb + R"("}})"},
      {"every escape, spread", "{\"s\":\"" + every_escape + mb + every_escape + mb + every_escape + "\"}"},
      {"multi-byte text", "[\"" + std::string(700000, 'a') + "\xc4\x83\xe1\xba\xa3\xf0\x9f\x98\x80" +
                              std::string(700000, 'b') + "\"]"},
      {"lone surrogates", "\"" + lone + mb + lone + "\""},
      {"invalid bytes first (no room yet)", "\"" + invalid + mb + invalid + "\""},
      {"invalid bytes after escapes", "\"" + every_escape + every_escape + invalid + mb + "\""},
      {"two long strings and short ones", R"({"a":")" + mb + R"(","b":"\n)" + mb + R"(","c":"é","d":[")" + mb + R"("]})"},
      {"long string deep in arrays", R"([1,[true,[null,")" + mb + R"(",2.5]],"tail"])"},
      {"short string with an escape in a long text", R"({"k":"a\"b","pad":[)" + std::string(1u << 20, ' ') + "]}"},
  };
  for (const auto& c : cases) {
    auto copied = lib::parse_json_text(c.text);
    ASSERT_TRUE(copied) << c.what;
    // The reader may overwrite what it is given, so it gets its own copy and c.text stays intact
    // for the messages and the other reader.
    auto placed = lib::parse_json_buffer(std::string(c.text));
    ASSERT_TRUE(placed) << c.what;
    EXPECT_EQ(*placed, *copied) << c.what;
    // The library treats 1 and 1.0 as equal, so the written text is compared too and shows a
    // number that changed its type.
    EXPECT_EQ(lib::to_json_text(*placed), lib::to_json_text(*copied)) << c.what;
  }
  // The fault lies behind 1 MiB of good text, so it is met when the long string has already been
  // gone through.
  const std::string bad[] = {
      "\"" + mb,                        // unterminated
      "\"" + mb + R"(\q")",             // unknown escape
      "\"" + mb + "\x01\"",             // a raw control character
      "{\"s\":\"" + mb + "\"",          // unclosed object
      "\"" + mb + "\" x",                // text after the value
  };
  // Only the last 8 bytes are printed, enough to tell the cases apart without a megabyte of x.
  for (const auto& t : bad) EXPECT_FALSE(lib::parse_json_buffer(std::string(t))) << t.substr(t.size() - 8);
}

TEST(Wire, WritesStringsAsTheJsonLibraryReadsThem) {
  // The NUL string is built by count, since a literal would end at its first NUL.
  const std::string texts[] = {
      std::string("\"\\/\b\f\n\r\t\x01\x1f \x7f") + "é中😀\xe2\x80\xa8\xe2\x80\xa9" + std::string(40, 'p'),
      std::string(3, '\0'),
  };
  for (const auto& t : texts) {
    std::string out;
    lib::write_json_string(t, out);
    EXPECT_EQ(json::parse(out).get<std::string>(), t);
    EXPECT_EQ(out, lib::to_json_text(json(t)));
  }
}

TEST(Wire, DeepNestingIsRefusedNotACrash) {
  // With one recursive call per bracket, 100000 levels could exhaust the stack. The call has to
  // return with a refusal.
  std::string deep(100000, '[');
  EXPECT_FALSE(lib::parse_json_text(deep));
}

}  // namespace
