// The AI commands against a loopback AI service: what each request sends,
// how replies and failures come back, the test failure stages, photo parts
// and the built-in font catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "account/account.hpp"
#include "ai/ai.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/images.hpp"
#include "support/vendor_server.hpp"

namespace {

using json = nlohmann::json;
using testsupport::Fault;
using testsupport::VendorServer;

// Signs in to a loopback server before each test and gives both AI routes a good default answer,
// so a test sets up only what it wants to differ.
class Ai : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(account::account_set(server_.base(), server_.token));
    server_.set_answer("ai_text", "", R"({"json":{"x":1},"tokensIn":7,"tokensOut":3,"model":"m1"})");
    server_.set_answer("ai_image", "", R"({"data":"QUJD","mime":"image/webp","tokensIn":1,"tokensOut":2})");
  }
  // The overrides are shared by the process, so a shortened time limit left behind would reach the
  // next test.
  void TearDown() override { account::set_client_overrides({}); }

  // Fills in the arguments a test leaves out and goes through the command dispatcher, so argument
  // reading is covered too. A key given as null counts as present: {"opId", nullptr} stays null
  // and does not become "op_1".
  lib::Result text(json args) {
    if (!args.contains("parts")) args["parts"] = json::array({{{"kind", "text"}, {"text", "hi"}}});
    if (!args.contains("schema")) args["schema"] = nullptr;
    if (!args.contains("opId")) args["opId"] = "op_1";
    return testsupport::call_command("ai_gemini", args);
  }
  // The list is read front to back and the last match wins. A route that got no request gives a
  // null value.
  json last_body(const std::string& route) {
    json out;
    for (const auto& s : server_.requests())
      if (s.route == route) out = s.body;
    return out;
  }

  // Built before SetUp runs, so account_set there finds the temporary data folder already in
  // place.
  testsupport::TestDataDir data_;
  VendorServer server_;
};

TEST_F(Ai, TextRequestBodyAndReply) {
  auto r = text({{"cheap", {{"thinking", "low"}}}});
  ASSERT_TRUE(r) << r.error();
  // The service's answer has no "provider"; the command adds it.
  EXPECT_EQ(r->dump(), R"({"json":{"x":1},"tokensIn":7,"tokensOut":3,"model":"m1","provider":"server"})");
  json b = last_body("ai_text");
  EXPECT_EQ(b["op_id"], "op_1");
  EXPECT_EQ(b["token"], server_.token);
  EXPECT_EQ(b["parts"], json::parse(R"([{"text":"hi"}])"));
  // The caller gave no "media", and it goes out as null instead of being left out.
  EXPECT_EQ(b["cheap"], json::parse(R"({"media":null,"thinking":"low"})"));
  EXPECT_TRUE(b["schema"].is_null());
  // The default is held in single precision, so the number sent is about 0.40000000596 and a
  // comparison with plain 0.4 would fail.
  EXPECT_EQ(b["temperature"].get<double>(), double(0.4f));
  EXPECT_FALSE(b.contains("test_fail"));
  EXPECT_TRUE(b.contains("cheap"));
}

TEST_F(Ai, TemperatureIsSinglePrecision) {
  struct Case {
    json given;
    json sent;
  };
  // 0.2 widened from single precision is about 0.20000000298. 1e39 lies beyond the largest float,
  // about 3.4e38, and goes out as null.
  const Case cases[] = {{0, 0.0}, {0.5, 0.5}, {0.2, double(0.2f)}, {1e39, nullptr}};
  for (const auto& c : cases) {
    ASSERT_TRUE(text({{"temperature", c.given}}));
    json t = last_body("ai_text")["temperature"];
    EXPECT_EQ(t, c.sent) << c.given;
    // The JSON library treats 0 and 0.0 as equal, so the comparison above cannot tell them apart
    // and the kind of number is checked separately.
    if (!c.sent.is_null()) {
      EXPECT_TRUE(t.is_number_float()) << "whole values go out with a fraction";
    }
  }
}

TEST_F(Ai, OperationIdIsRequiredAfterThePartsAreReady) {
  const std::size_t before = server_.count("ai_text");
  auto empty = text({{"opId", ""}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), R"({"error":"NO_OP"})");
  // The id is unusable here as well, yet the error is not NO_OP: the photo is read first, and its
  // failure is what the caller sees.
  auto missing_photo = text({{"opId", nullptr}, {"parts", json::array({{{"kind", "path"}, {"path", "/no/such.jpg"}, {"max", 64}}})}});
  ASSERT_FALSE(missing_photo);
  EXPECT_NE(missing_photo.error(), R"({"error":"NO_OP"})");
  EXPECT_EQ(server_.count("ai_text"), before);
  // The id is not trimmed before the check, so a single space is enough.
  EXPECT_TRUE(text({{"opId", " "}}));
}

TEST_F(Ai, ReplyFieldsOfAnotherTypeTakeTheirDefaults) {
  struct Case {
    const char* reply;
    const char* answer;
  };
  // A successful reply stays a success whatever its body holds, even an "error" key, and each
  // unusable field falls back by itself. Counts must be JSON integers of zero or more: -5, 3.5,
  // "12" and even 3.0 all give 0.
  const Case cases[] = {
      {"", R"({"json":null,"tokensIn":0,"tokensOut":0,"model":"velmar","provider":"server"})"},
      {"<html>", R"({"json":null,"tokensIn":0,"tokensOut":0,"model":"velmar","provider":"server"})"},
      {R"({"tokensIn":-5,"tokensOut":3.5,"model":4})", R"({"json":null,"tokensIn":0,"tokensOut":0,"model":"velmar","provider":"server"})"},
      {R"({"tokensIn":"12","tokensOut":3.0,"error":"x"})", R"({"json":null,"tokensIn":0,"tokensOut":0,"model":"velmar","provider":"server"})"},
  };
  for (const auto& c : cases) {
    server_.set_answer("ai_text", "", c.reply);
    auto r = text({});
    ASSERT_TRUE(r) << c.reply;
    EXPECT_EQ(r->dump(), c.answer) << c.reply;
  }
}

TEST_F(Ai, ServiceFailuresBecomeErrorTexts) {
  // A second server, so that a followed redirect would show up in its request count.
  VendorServer other;
  struct Case {
    const char* what;
    Fault fault;
    std::string error;
  };
  // A JSON object with an "error" key is passed on after being written out again, which drops its
  // spaces and sorts its keys. The key need only be present, so null passes, while an array
  // containing the text "error" does not count. Other bodies become SERVER_ERROR with the status
  // received; a dropped body still reports 200 because the status had already arrived.
  const Case cases[] = {
      {"503 page", Fault::answer(503, "<html>busy</html>"), R"({"error":"SERVER_ERROR","status":503})"},
      {"429 object, keys sorted", Fault::answer(429, R"({ "status": 429, "error": "RATE_LIMIT" })"),
       R"({"error":"RATE_LIMIT","status":429})"},
      {"error null", Fault::answer(400, R"({"error":null})"), R"({"error":null})"},
      {"array body", Fault::answer(400, R"(["error"])"), R"({"error":"SERVER_ERROR","status":400})"},
      {"redirect to another host", Fault::redirect(other.base() + "/v1/ai/text"),
       R"({"error":"SERVER_ERROR","status":302})"},
      {"body dropped half way", Fault::drop(), R"({"error":"SERVER_ERROR","status":200})"},
  };
  for (const auto& c : cases) {
    server_.script("ai_text", {c.fault});
    auto r = text({});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  EXPECT_EQ(other.count("ai_text"), 0u) << "a request carrying the token follows no redirect";
}

TEST_F(Ai, TimeOutsAndNoAccount) {
  account::ClientOverrides o;
  // Well below the 3000 ms the server waits, so the limit ends the call and not the answer.
  o.max_total = std::chrono::milliseconds(800);
  account::set_client_overrides(o);
  server_.script("ai_text", {Fault::slow(std::chrono::milliseconds(3000))});
  auto waited = text({});
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "TIMEOUT");
  // The padding is valid JSON white space, so the stall is the one thing that can fail this reply,
  // and it makes the body long enough to stop part way.
  server_.set_answer("ai_text", "", std::string(200000, ' ') + "{}");
  server_.script("ai_text", {Fault::stall(std::chrono::milliseconds(3000))});
  auto stalled = text({});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "TIMEOUT") << "a reply that stalls half way ran out of time";

  ASSERT_TRUE(account::account_set("", std::nullopt));
  auto offline = text({});
  ASSERT_FALSE(offline);
  // OFFLINE and TIMEOUT come back as bare words, unlike the service failures, which are JSON
  // objects.
  EXPECT_EQ(offline.error(), "OFFLINE");
}

TEST_F(Ai, TestFailureStages) {
  struct Case {
    const char* title;
    const char* stage;
    std::optional<std::string> read;
  };
  // The title must begin with "[" once leading spaces are skipped, so "a[x" is not test mode. The
  // stage is trimmed and lower-cased, " Server " giving "server", and an unknown or empty one
  // gives nothing.
  const Case cases[] = {{"  [x", " Server ", "server"}, {"a[x", "server", std::nullopt},
                        {"[x", "", std::nullopt},      {"[x", "APP", "app"},
                        {"[x", "later", std::nullopt}};
  for (const auto& c : cases) {
    testsupport::EnvGuard env;
    env.set("VELMAR_TEST_TITLE", c.title);
    env.set("VELMAR_TEST_AI_FAIL", c.stage);
    EXPECT_EQ(ai::test_fail(), c.read) << c.title << "/" << c.stage;
  }
  // Only the stage is set from here on, so the calls below depend on test mode already being on
  // outside the loop.
  testsupport::EnvGuard env;
  env.set("VELMAR_TEST_AI_FAIL", "before");
  std::size_t sent = server_.count("ai_text");
  auto before = text({});
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), ai::kSimulated);
  // The "before" stage fails without sending anything.
  EXPECT_EQ(server_.count("ai_text"), sent);

  env.set("VELMAR_TEST_AI_FAIL", "server");
  ASSERT_TRUE(text({}));
  // The "server" stage merely marks the request and leaves the failing to the service. The
  // loopback server answers normally, so the call succeeds.
  EXPECT_EQ(last_body("ai_text")["test_fail"], true);

  env.set("VELMAR_TEST_AI_FAIL", "app");
  auto app = text({});
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), ai::kSimulated);
  // One request came from the "server" stage and one from "app", so "app" fails after its request
  // has reached the service.
  EXPECT_EQ(server_.count("ai_text"), sent + 2);
}

TEST_F(Ai, TestModeTimeOutCap) {
  using std::chrono::milliseconds;
  struct Case {
    const char* title;
    const char* value;
    long want;
  };
  // The value replaces the limit passed in only in test mode and only when, once trimmed, it is a
  // whole number above zero that is not too large. In the other rows the 240000 passed in comes
  // back unchanged.
  const Case cases[] = {{"[x", "700", 700},      {"[x", " 700 ", 700}, {"x", "700", 240000}, {"[x", "0", 240000},
                        {"[x", "-5", 240000},    {"[x", "7s", 240000}, {"[x", "999999999", 240000},
                        {"[x", "", 240000}};
  for (const auto& c : cases) {
    testsupport::EnvGuard env;
    env.set("VELMAR_TEST_TITLE", c.title);
    env.set("VELMAR_TEST_AI_TIMEOUT_MS", c.value);
    EXPECT_EQ(ai::request_timeout(milliseconds(240000)).count(), c.want) << c.title << "/" << c.value;
  }
  testsupport::EnvGuard env;
  env.set("VELMAR_TEST_AI_TIMEOUT_MS", "600");
  // The server waits 2500 ms against a limit of 600 ms, so the TIMEOUT shows that the variable
  // reaches real requests and not just request_timeout.
  server_.script("ai_text", {Fault::slow(milliseconds(2500))});
  auto waited = text({});
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "TIMEOUT");
}

TEST_F(Ai, MalformedPartsAreArgumentErrors) {
  // "max" must fit 32 unsigned bits: -1 is below the range and 4294967296 is one past its end. A
  // part must also name a known kind and carry the fields of that kind, so "jpeg" without "data"
  // is refused.
  const json bad[] = {
      json::array({{{"text", "no kind"}}}),
      json::array({{{"kind", "video"}}}),
      json::array({{{"kind", "path"}, {"path", "/a.jpg"}, {"max", -1}}}),
      json::array({{{"kind", "path"}, {"path", "/a.jpg"}, {"max", 4294967296ll}}}),
      json::array({{{"kind", "jpeg"}}}),
  };
  for (const auto& parts : bad) {
    auto r = text({{"parts", parts}});
    ASSERT_FALSE(r) << parts;
    // rfind with position 0 is a starts-with test; the detail after the prefix is left open.
    EXPECT_EQ(r.error().rfind("invalid args `parts` for command `ai_gemini`", 0), 0u) << r.error();
  }
  // Keys of other kinds are ignored.
  ASSERT_TRUE(text({{"parts", json::array({{{"kind", "text"}, {"text", "t"}, {"path", "/x"}}})}}));
  EXPECT_EQ(last_body("ai_text")["parts"], json::parse(R"([{"text":"t"}])"));
}

TEST_F(Ai, PhotoAndJpegParts) {
  testsupport::TempDir t;
  const std::string photo = t / "p.jpg";
  ASSERT_TRUE(testsupport::write_jpeg(photo, testsupport::quadrants(1000, 700)));
  const std::string missing = t / "missing.jpg";
  struct Case {
    std::uint32_t max;
    int width, height;
  };
  // The longer side is held between 64 and 3072 and the other follows the 1000 to 700 ratio,
  // rounded: 64 gives 44.8 and so 45, 65 gives 45.5 and so 46, 3072 gives 2150.4 and so 2150. The
  // 1600 row is larger than the source, so photos are also enlarged.
  for (const Case c : {Case{0, 64, 45}, Case{65, 65, 46}, Case{1600, 1600, 1120}, Case{10000, 3072, 2150}}) {
    ASSERT_TRUE(text({{"parts", json::array({{{"kind", "path"}, {"path", photo}, {"max", c.max}}})}}));
    json part = last_body("ai_text")["parts"][0]["inlineData"];
    EXPECT_EQ(part["mimeType"], "image/jpeg");
    auto info = testsupport::jpeg_info("data:image/jpeg;base64," + part["data"].get<std::string>());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, c.width) << c.max;
    EXPECT_EQ(info->height, c.height) << c.max;
  }
  // Text is cut after the first "base64,", so a second one stays in the data, and text without any
  // is taken whole. The type sent is image/jpeg even when the prefix says image/png.
  ASSERT_TRUE(text({{"parts", json::array({{{"kind", "jpeg"}, {"data", "data:image/png;base64,AAA=base64,BBB"}},
                                          {{"kind", "jpeg"}, {"data", "CCC"}}})}}));
  EXPECT_EQ(last_body("ai_text")["parts"],
            json::parse(R"([{"inlineData":{"data":"AAA=base64,BBB","mimeType":"image/jpeg"}},{"inlineData":{"data":"CCC","mimeType":"image/jpeg"}}])"));
  // The second part fails; the request is not sent.
  const std::size_t sent = server_.count("ai_text");
  auto r = text({{"parts", json::array({{{"kind", "text"}, {"text", "a"}},
                                       {{"kind", "path"}, {"path", missing}, {"max", 64}},
                                       {{"kind", "path"}, {"path", photo}, {"max", 64}}})}});
  ASSERT_FALSE(r);
  EXPECT_EQ(server_.count("ai_text"), sent);
}

TEST_F(Ai, ImageRequest) {
  auto call = [](json args) { return testsupport::call_command("ai_gemini_image", args); };
  json args = {{"prompt", "draw"}, {"images", json::array()}, {"aspect", "1:1"}, {"size", "1K"}, {"opId", "op_2"}};
  auto r = call(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"data":"QUJD","mime":"image/webp","tokensIn":1,"tokensOut":2,"provider":"server"})");
  json b = last_body("ai_image");
  // The whole body is compared, so an unexpected key fails the test too. The "tag" the call left
  // out goes out as null.
  EXPECT_EQ(b, json::parse(R"({"aspect":"1:1","images":[],"op_id":"op_2","prompt":"draw","size":"1K","tag":null,"token":")" +
                           server_.token + "\"}"));
  server_.set_answer("ai_image", "", R"({"data":5,"tokensIn":-3,"tokensOut":2.5})");
  // Data that is not a string becomes empty text and a missing type becomes image/png; the counts
  // follow the same rule as in text replies.
  EXPECT_EQ(call(args)->dump(), R"({"data":"","mime":"image/png","tokensIn":0,"tokensOut":0,"provider":"server"})");
  args["opId"] = "";
  EXPECT_EQ(call(args).error(), R"({"error":"NO_OP"})");
  args.erase("aspect");
  // The id is still empty here, so this also shows that arguments are read before the id is
  // checked.
  EXPECT_EQ(call(args).error().rfind("invalid args `aspect`", 0), 0u);
}

TEST(AiImage, SidesAreClamped) {
  testsupport::TempDir t;
  const std::string photo = t / "p.png";
  // Fully transparent pixels, because JPEG has no alpha: the picture must still come out with
  // three components.
  ASSERT_TRUE(testsupport::write_png(photo, testsupport::make_pixels(1000, 700, 4, [](int, int, std::uint8_t* p) {
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 0;
  })));
  struct Case {
    std::uint32_t max;
    int width;
  };
  // The upper limit is 4096 here, higher than the 3072 of photo parts in a request, while the
  // lower limit is 64 in both.
  for (const Case c : {Case{0, 64}, Case{65, 65}, Case{1600, 1600}, Case{5000, 4096}}) {
    auto r = ai::ai_image(photo, c.max);
    ASSERT_TRUE(r) << r.error();
    auto info = testsupport::jpeg_info(*r);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->components, 3);
  }
  EXPECT_FALSE(ai::ai_image(t / "none.png", 100));
}

TEST(AiProvider, FixedAndRefused) {
  // An argument the command does not know is ignored.
  EXPECT_EQ(testsupport::call_command("ai_provider", {{"x", 1}})->dump(), "\"server\"");
  // Even the provider already in use is refused, but a missing name is reported first, as an
  // argument error.
  EXPECT_EQ(testsupport::call_command("ai_set_provider", {{"name", "server"}}).error(),
            "Bản này không mở tài nguyên trong Photoshop được.");
  EXPECT_EQ(testsupport::call_command("ai_set_provider", json::object()).error().rfind("invalid args `name`", 0), 0u);
}

// ------------------------------------------------------------ catalogue

TEST(FontCatalog, FormatValueSetsAndOrder) {
  const std::string_view text = ai::font_catalog_text();
  EXPECT_TRUE(text.starts_with("{\n\"0\":{"));
  EXPECT_TRUE(text.ends_with("}\n}"));
  auto r = testsupport::call_command("ai_font_catalog", json::object());
  ASSERT_TRUE(r) << r.error();
  const json& c = *r;
  ASSERT_EQ(c.size(), 762u);
  const std::set<std::string> loai = {"sans", "serif", "script", "didone", "handwritten", "broken", "geometric_sans",
                                      "display", "condensed", "decorative", "mono", "blackletter"};
  const std::set<std::string> net = {"hairline", "light", "regular", "bold", "black"};
  const std::set<std::string> rong = {"normal", "wide", "condensed"};
  const std::set<std::string> contrast = {"low", "medium", "high"};
  const std::vector<std::string> order = {"i", "loai", "net", "rong", "tuong_phan", "nghieng", "chi_hoa",
                                          "loi_dau", "mo_ta", "file", "family", "style", "viet", "dung"};
  // Starts high so that entry 0 passes. After that each "dung" may equal the one before but not
  // exceed it, which makes the catalogue run from the largest value down to no less than 1.
  std::int64_t last_dung = 1 << 30;
  for (int i = 0; i < 762; ++i) {
    const json& e = c.at(std::to_string(i));
    ASSERT_EQ(e.size(), 14u) << i;
    EXPECT_EQ(e["i"], i);
    EXPECT_TRUE(loai.count(e["loai"])) << i;
    EXPECT_TRUE(net.count(e["net"])) << i;
    EXPECT_TRUE(rong.count(e["rong"])) << i;
    EXPECT_TRUE(contrast.count(e["tuong_phan"])) << i;
    for (const char* b : {"nghieng", "chi_hoa", "loi_dau", "viet"}) EXPECT_TRUE(e[b].is_boolean()) << i << b;
    // The two flags exclude each other, though both may be false.
    EXPECT_FALSE(e["loi_dau"] && e["viet"]) << i;
    // size() counts UTF-8 bytes, so an accented letter takes more than one of the 23 to 76.
    const auto mo_ta = e["mo_ta"].get<std::string>().size();
    EXPECT_TRUE(mo_ta >= 23 && mo_ta <= 76) << i;
    const std::string file = e["file"];
    EXPECT_TRUE(file.ends_with(".ttf") || file.ends_with(".otf")) << file;
    const std::int64_t dung = e["dung"];
    EXPECT_TRUE(dung >= 1 && dung <= last_dung) << i;
    last_dung = dung;
  }
  // The text keeps the fields in their order.
  auto ordered = nlohmann::ordered_json::parse(text.substr(text.find(":{") + 1, text.find("},\n") - text.find(":{")));
  // The parsed catalogue sorts its keys and cannot show their order. Entry 0 was therefore cut out
  // of the raw text, from the first ":{" to the first "},", and read with ordered_json, which
  // keeps keys as written.
  std::vector<std::string> keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, order);
  // The parser must reach the end of the text: a trailing comma or a second object after a
  // complete catalogue refuses the whole.
  EXPECT_FALSE(ai::parse_font_catalog(std::string(text) + ","));
  EXPECT_FALSE(ai::parse_font_catalog(std::string(text) + "{}"));
}

}  // namespace
