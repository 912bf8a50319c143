// kho::post_kho against loopback servers: attempts and the error each kind
// of answer gives, time-outs, headers kept, redirects not followed, caps.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/https_server.hpp"

namespace {

using namespace khotest;
using testsupport::Fault;
using testsupport::Reply;
using namespace std::chrono_literals;

Reply reply(int status, std::string body, std::string type = "application/octet-stream") {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

// Answers are taken from the front of the script, one per request. Once it is empty the server
// says 200 "ok", so an attempt too many turns an expected error into a success. Members are built
// in the order written: the server needs the CA, and the client settings and base need the server.
struct Https : ::testing::Test {
  testsupport::TestCa ca;
  testsupport::LoopbackHttps server{ca, {"vendor.test"}};
  Overrides net{account::ClientOverrides{server.network(), 1000ms, 1000ms}};
  std::string base = server.url("vendor.test", "");
  std::vector<Reply> script;
  std::mutex mu;

  void SetUp() override {
    server.route("/v3/kho/item", [this](const testsupport::ServedRequest&) {
      // The handler runs on the server's side while the test fills the script, so both need the
      // lock.
      std::lock_guard lk(mu);
      if (script.empty()) return reply(200, "ok");
      Reply r = script.front();
      script.erase(script.begin());
      return r;
    });
  }
  std::expected<kho::Reply, std::string> post(kho::Cap cap = kho::cap_for(0)) {
    return kho::post_kho(base, "/v3/kho/item", {{"token", "t"}, {"obj", "o"}, {"kind", "layout"}}, 5s, cap);
  }
  static Reply reason(int status, const std::string& body) { return reply(status, body, "application/json"); }
  // Announces 100 bytes and sends 4, so the client sees the body end early.
  static Reply cut() {
    Reply r = reply(200, "half");
    r.declared_length = 100;
    return r;
  }
};

TEST_F(Https, ClientErrorsEndAtOnceWithTheReason) {
  script = {reason(404, R"({"reason":"NO_KIND"})")};
  EXPECT_EQ(post().error(), "NO_KIND");
  EXPECT_EQ(server.request_count(), 1u);
}

// The last answer decides: A and B are dropped for C. It also shows that "error" is read when
// "reason" is absent.
TEST_F(Https, ServerErrorsAreTriedThreeTimes) {
  script = {reason(503, R"({"reason":"A"})"), reason(503, R"({"reason":"B"})"), reason(503, R"({"error":"C"})")};
  EXPECT_EQ(post().error(), "C");
  EXPECT_EQ(server.request_count(), 3u);
}

struct ReasonCase {
  const char* body;
  const char* error;
};
class Reasons : public ::testing::TestWithParam<ReasonCase> {};
TEST_P(Reasons, OfA400) {
  testsupport::TestCa ca;
  testsupport::LoopbackHttps server(ca, {"vendor.test"});
  Overrides net{account::ClientOverrides{server.network(), 2000ms, 1000ms}};
  server.route("/p", [&](const testsupport::ServedRequest&) { return reply(400, GetParam().body, "application/json"); });
  EXPECT_EQ(kho::post_kho(server.url("vendor.test", ""), "/p", nlohmann::json::object(), 5s, kho::cap_for(0)).error(),
            GetParam().error)
      << GetParam().body;
}
// A "reason" that is not text does not fall back to "error": the first body gives SERVER_ERROR
// although "TEXT" is there. The same code covers bodies that are not JSON or not an object.
INSTANTIATE_TEST_SUITE_P(Bodies, Reasons,
                         ::testing::Values(ReasonCase{R"({"reason":5,"error":"TEXT"})", "SERVER_ERROR"},
                                           ReasonCase{R"({"error":"KHO_QUOTA"})", "KHO_QUOTA"},
                                           ReasonCase{R"({"other":1})", "SERVER_ERROR"},
                                           ReasonCase{"not json", "SERVER_ERROR"},
                                           ReasonCase{R"(["reason"])", "SERVER_ERROR"}));

// The two replies cut short carry no reason of their own, so BUSY from the first attempt is kept
// and SERVER_ERROR does not replace it.
TEST_F(Https, AReasonOutlivesLaterSilence) {
  script = {reason(502, R"({"reason":"BUSY"})"), cut(), cut()};
  EXPECT_EQ(post().error(), "BUSY");
  EXPECT_EQ(server.request_count(), 3u);
}

// A server that answered is never reported as no connection: a reply cut
// short is the server's error, one that runs out of time a time-out, and
// the request's one deadline ends the attempts.
TEST_F(Https, RepliesCutShortOrLateSayWhatHappened) {
  Reply slow = reply(200, "late");
  slow.chunked = true;
  slow.pause = 1500ms;  // past the second the test allows
  struct Case {
    const char* what;
    std::vector<Reply> script;
    std::string error;
    std::size_t requests;
  };
  // In the second case the 1500 ms pause outlasts the deadline, so the third scripted reply is not
  // asked for and the count stays at 2.
  const Case cases[] = {
      {"three replies cut short", {cut(), cut(), cut()}, "SERVER_ERROR", 3},
      {"cut short, then too late", {cut(), slow, cut()}, "TIMEOUT", 2},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lk(mu);
      script = c.script;
    }
    // Both cases share one server, so its running count is compared as a difference.
    const std::size_t before = server.request_count();
    EXPECT_EQ(post().error(), c.error) << c.what;
    EXPECT_EQ(server.request_count() - before, c.requests) << c.what;
  }
}

// The second attempt meets an empty script and gets "ok"; the "half" of the first is thrown away
// and not joined to it.
TEST_F(Https, ABodyCutShortIsTriedAgain) {
  script = {cut()};
  auto r = post();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(text_of(r->body), "ok");
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(Https, RequestFormAndKeptHeaders) {
  Reply r = reply(200, "body");
  // Names starting with x-vr- are kept, in lower case. The value with the byte 0x80 is dropped,
  // the one with a tab stays, and etag lacks the prefix.
  r.headers = {{"X-VR-PH", "p1"}, {"x-vr-bad", "a\x80"}, {"x-vr-tab", "a\tb"}, {"etag", "e"}};
  script = {r};
  auto got = post();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->headers, (kho::VrHeaders{{"x-vr-ph", "p1"}, {"x-vr-tab", "a\tb"}}));
  auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v3/kho/item");  // the token travels in the body only
  // The keys are in alphabetical order because nlohmann::json sorts them, not in the order post()
  // gives them.
  EXPECT_EQ(req.body, R"({"kind":"layout","obj":"o","token":"t"})");
  EXPECT_EQ(req.headers["content-type"], "application/json");
  EXPECT_EQ(req.headers["User-Agent"], "VelmarDesignAlbum/" VELMAR_VERSION);
}

TEST_F(Https, RedirectsAreNotFollowed) {
  server.route("/elsewhere", [](const testsupport::ServedRequest&) { return reply(200, "stolen"); });
  // Covers a full address and bare paths, with statuses that keep the method and one that may
  // change it. Following one would end in a 200 with "stolen".
  script = {Reply::redirect(server.url("vendor.test", "/elsewhere"), 307), Reply::redirect("/elsewhere", 308),
            Reply::redirect("/elsewhere", 302)};
  EXPECT_EQ(post().error(), "SERVER_ERROR");
  // The error alone would not show whether the target was contacted, so the path of each request
  // is checked too.
  for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/v3/kho/item");
}

TEST_F(Https, BodiesAreCapped) {
  script = {reply(200, std::string(100, 'x')), reply(200, std::string(100, 'x'))};
  // One byte over the cap of 99 fails. The second scripted reply is there to show that it is not
  // fetched.
  EXPECT_EQ(post(kho::cap_for(99)).error(), "KHO_STALE");
  EXPECT_EQ(server.request_count(), 1u);  // not a failure a retry mends
  Reply chunked = reply(200, std::string(100, 'x'));
  // A chunked reply announces no length, so the cap has to be applied to the bytes as they arrive:
  // five chunks of 10 fill the 50 and the sixth goes past it.
  chunked.chunked = true;
  chunked.chunk = 10;
  script = {chunked};
  EXPECT_EQ(post(kho::Cap{50, "KHO_BAD"}).error(), "KHO_BAD");
  script = {reply(200, std::string(100, 'x'))};
  // A body of exactly the cap is accepted.
  EXPECT_TRUE(post(kho::cap_for(100)));
}

}  // namespace
