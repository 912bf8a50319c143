/*
 * Runs the HTTP client against an HTTPS server on the loopback address, with a test certificate
 * authority, so that certificates, redirects, body caps, time limits and sinks are tried over real
 * connections. The suite shares one server, whose routes build their replies from the query or
 * echo what arrived; that is how a test sees what the client sent after a redirect. A client is
 * made afresh for a request, with the server's network settings standing in for name lookup. URL
 * parsing and the retry budget are tested without the server.
 */
#include "base/http.hpp"

#include <gtest/gtest.h>

#include "support/https_server.hpp"

namespace {

using base::http::Client;
using base::http::Options;
using base::http::Stage;
using testsupport::LoopbackHttps;
using testsupport::Reply;
using testsupport::ServedRequest;

class Http : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The authority is made first because the server
  // needs it for its certificate, and the teardown deletes the two in the opposite order.
  static void SetUpTestSuite() {
    ca = new testsupport::TestCa;
    site = new LoopbackHttps(*ca, {"a.test", "b.test", "c.test"});
    site->route("/ok", [](const ServedRequest& r) {
      Reply x;
      x.body = "hello " + r.host + " " + r.headers.at("User-Agent");
      return x;
    });
    site->route("/echo", [](const ServedRequest& r) {
      Reply x;
      // The reply spells out the method, the body and the credentials, with "-" for a missing
      // Authorization header, so one string comparison covers all three.
      x.body = r.method + " " + r.body + " auth=" + (r.headers.count("Authorization") ? r.headers.at("Authorization") : "-");
      return x;
    });
    // /hop?n=K redirects K more times, then answers.
    site->route("/hop", [](const ServedRequest& r) {
      // The first two characters of the query, "n=", are cut off; what remains is the number of
      // hops still to go.
      int n = std::stoi(r.query.substr(2));
      if (n == 0) {
        Reply x;
        x.body = "landed";
        return x;
      }
      return Reply::redirect("/hop?n=" + std::to_string(n - 1));
    });
    // All of the query after "u=" is used as the target just as it came, so it may be a path or a
    // full URL. Status 307 makes the client repeat the method and the body.
    site->route("/to", [](const ServedRequest& r) { return Reply::redirect(r.query.substr(2), 307); });
    site->route("/see-other", [](const ServedRequest&) { return Reply::redirect("/echo", 303); });
    site->route("/big", [](const ServedRequest& r) {
      Reply x;
      // For "n=1000&chunked" the number is read up to the "&", so the same route serves both kinds
      // of body at any size.
      x.body = std::string(std::stoul(r.query.substr(2)), 'x');
      x.chunked = r.target.find("chunked") != std::string::npos;
      return x;
    });
    // Sends 64 one-byte chunks with a pause of 50 ms, which makes the whole body last about three
    // seconds.
    site->route("/slow", [](const ServedRequest&) {
      Reply x;
      x.body = std::string(64, 's');
      x.chunked = true;
      x.chunk = 1;
      x.pause = std::chrono::milliseconds(50);
      x.content_type = "application/octet-stream";  // text would be compressed whole first
      return x;
    });
  }
  static void TearDownTestSuite() {
    delete site;
    delete ca;
  }

  static Client client(int max_redirects = 0, std::chrono::milliseconds total = std::chrono::seconds(10)) {
    Options o;
    o.user_agent = "Tester/1.2.3";
    o.total_timeout = total;
    o.network = site->network();
    o.redirects.max = max_redirects;
    // The policy lets a redirect go to any host except c.test and refuses a URL that cannot be
    // parsed. It does not look at the scheme.
    o.redirects.allow = [](std::string_view url) {
      auto u = base::http::parse_url(url);
      return u && u->host != "c.test";
    };
    return *Client::make(o);
  }
  static std::string text(const base::http::Response& r) { return std::string(r.body.begin(), r.body.end()); }

  static testsupport::TestCa* ca;
  static LoopbackHttps* site;
};

testsupport::TestCa* Http::ca = nullptr;
LoopbackHttps* Http::site = nullptr;

TEST_F(Http, VerifiedGetWithUserAgent) {
  auto r = client().fetch(base::http::get(site->url("a.test", "/ok")), 1000);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(text(*r), "hello " + site->host("a.test") + " Tester/1.2.3");
  EXPECT_EQ(r->head.url, site->url("a.test", "/ok"));
  EXPECT_EQ(r->head.header("content-type"), "text/html; charset=utf-8");
}

TEST_F(Http, UntrustedCertificateFailsBeforeAnyResponse) {
  Options o;
  // The name lookup is copied but the trust in the test authority is not. The client therefore
  // reaches the server and fails on its certificate, not on an unknown host.
  o.network.resolve = site->network().resolve;  // the system store does not know the test CA
  auto r = Client::make(o)->fetch(base::http::get(site->url("a.test", "/ok")), 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::Send);
  // A name the certificate does not carry fails too.
  Options other;
  other.network = site->network();
  // The entry has the form host:port:address. This client trusts the authority, and x.test is not
  // among the names the server was set up with, so the name is the one thing wrong.
  other.network.resolve.push_back("x.test:" + std::to_string(site->port()) + ":127.0.0.1");
  auto wrong = Client::make(other)->fetch(base::http::get(site->url("x.test", "/ok")), 1000);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().stage, Stage::Send);
}

TEST_F(Http, RedirectsFollowThePolicy) {
  // A redirect that is not followed is no error: the redirect itself becomes the answer, with its
  // own status and URL. From n=5 with four allowed, the client goes to 4, 3, 2 and 1, and the
  // reply at n=1 is the 302 it returns.
  struct Case {
    const char* what;
    int max;
    std::string url;
    long status;
    std::string final_url;
  } cases[] = {
      {"none allowed", 0, site->url("a.test", "/hop?n=1"), 302, site->url("a.test", "/hop?n=1")},
      {"four of four", 4, site->url("a.test", "/hop?n=4"), 200, site->url("a.test", "/hop?n=0")},
      {"the fifth is not followed", 4, site->url("a.test", "/hop?n=5"), 302, site->url("a.test", "/hop?n=1")},
      {"to another allowed host", 4, site->url("a.test", "/to?u=" + site->url("b.test", "/ok")), 200,
       site->url("b.test", "/ok")},
      {"to a refused host", 4, site->url("a.test", "/to?u=" + site->url("c.test", "/ok")), 307,
       site->url("a.test", "/to?u=" + site->url("c.test", "/ok"))},
      {"to plain http", 4, site->url("a.test", "/to?u=http://" + site->host("b.test") + "/ok"), 307,
       site->url("a.test", "/to?u=http://" + site->host("b.test") + "/ok")},
  };
  // In the plain http row the host is b.test, which the policy above allows, so the refusal must
  // come from the client's own rule about the scheme.
  for (const auto& c : cases) {
    auto r = client(c.max).fetch(base::http::get(c.url), 1000);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text;
    EXPECT_EQ(r->head.status, c.status) << c.what;
    EXPECT_EQ(r->head.url, c.final_url) << c.what;
  }
}

TEST_F(Http, RedirectMethodsAndCredentials) {
  base::http::Request post;
  post.method = "POST";
  post.url = site->url("a.test", "/see-other");
  post.body = "payload";
  auto r = client(4).fetch(post, 1000);
  ASSERT_TRUE(r);
  // Status 303 turns the POST into a GET without a body. The two spaces stand on either side of
  // the empty body.
  EXPECT_EQ(text(*r), "GET  auth=-");

  post.url = site->url("a.test", "/to?u=/echo");
  post.headers = {{"Authorization", "Bearer t"}};
  r = client(4).fetch(post, 1000);
  ASSERT_TRUE(r);
  // The redirect stays on a.test, so the method, the body and the Authorization header all arrive
  // unchanged.
  EXPECT_EQ(text(*r), "POST payload auth=Bearer t");

  post.url = site->url("a.test", "/to?u=" + site->url("b.test", "/echo"));
  r = client(4).fetch(post, 1000);
  ASSERT_TRUE(r);
  // The redirect leads to another host, and the credentials must not go with it. The body still
  // does, since 307 asks for the same request again.
  EXPECT_EQ(text(*r), "POST payload auth=-");
}

TEST_F(Http, BodiesAreCappedWhileTheyStream) {
  struct Case {
    const char* what;
    std::string path;
    bool ok;
  } cases[] = {
      {"declared, at the cap", "/big?n=1000", true},
      {"declared, one over", "/big?n=1001", false},
      {"chunked, at the cap", "/big?n=1000&chunked", true},
      {"chunked, one over", "/big?n=1001&chunked", false},
  };
  // A declared length could be refused at the head, but a chunked reply carries none, so there the
  // client has to count the bytes as they come. Exactly 1000 bytes pass in both forms and 1001
  // fail in both.
  for (const auto& c : cases) {
    auto r = client().fetch(base::http::get(site->url("a.test", c.path)), 1000);
    EXPECT_EQ(bool(r), c.ok) << c.what;
    if (r) EXPECT_EQ(r->body.size(), 1000u) << c.what;
    else EXPECT_EQ(r.error().stage, Stage::Refused) << c.what;
  }
}

TEST_F(Http, TotalTimeOutCoversTheBody) {
  // The limit is 400 ms while the body needs about 3200. Data arrive every 50 ms, so a limit on
  // silence alone would not fire; the limit on the whole request has to.
  auto r = client(0, std::chrono::milliseconds(400)).fetch(base::http::get(site->url("a.test", "/slow")), 1000);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().timed_out);
  // The head had already arrived when time ran out, so the limit goes on counting after the
  // response has begun.
  EXPECT_EQ(r.error().stage, Stage::Body);
}

TEST_F(Http, SinkSeesTheHeadFirstAndMayStop) {
  std::vector<std::string> events;
  base::http::Sink sink;
  sink.head = [&](const base::http::Head& h) {
    events.push_back("head " + std::to_string(h.status) + " " + std::to_string(h.content_length.value_or(0)));
    return true;
  };
  // Returns false for the first piece that holds data, which asks the client to stop there.
  sink.data = [&](std::span<const std::uint8_t> b) {
    events.push_back("data");
    return b.empty();
  };
  auto r = client().send(base::http::get(site->url("a.test", "/big?n=10")), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::Refused);
  // A single "data" shows that the sink was not called again after it had said stop. The head came
  // before it and carried the declared length of 10.
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 10", "data"}));
  // A refusal at the head reads no body.
  events.clear();
  // Only the head function is replaced. The data function is still in place and would record
  // "data" if any of the body were handed over after the refusal.
  sink.head = [&](const base::http::Head& h) {
    events.push_back("head " + std::to_string(h.status));
    return h.status == 200;
  };
  r = client().send(base::http::get(site->url("a.test", "/nothing")), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::Refused);
  EXPECT_EQ(events, std::vector<std::string>{"head 404"});
}

// The scheme comes back in lower case, the port as a number, and the query without its "?". Text
// without a scheme and a host is not taken as a URL.
TEST(Url, Parts) {
  auto u = base::http::parse_url("HTTPS://Www.Example.COM:8443/a/b?x=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_FALSE(base::http::parse_url("not a url"));
  EXPECT_FALSE(base::http::parse_url("/relative/path"));
}

}  // namespace

// Tries of one request: the first always runs while its budget lasts, a
// retry only with enough time left to be answered.
TEST(HttpTries, RetriesOnlyWithRoomLeftUnderTheDeadline) {
  using ms = std::chrono::milliseconds;
  struct Case {
    const char* what;
    ms budget;
    int max_tries;
    int tries;
  };
  const Case cases[] = {
      {"no budget, no try", ms(0), 3, 0},
      {"as many tries as allowed while time is left", ms(60000), 3, 3},
      {"a budget shorter than a retry needs runs the first try only", ms(40), 3, 1},
  };
  for (const auto& c : cases) {
    // The last argument is the least time that must be left for a retry. With a budget of 40 ms
    // the first try runs, but a second would need 50 and does not.
    base::http::Tries tries(c.budget, c.max_tries, ms(50));
    int n = 0;
    // next() gives the time left for this try, or nothing when the loop should end. The loop does
    // no work, so in the 60000 ms row it is the count of three that stops it.
    while (const auto left = tries.next()) {
      EXPECT_LE(*left, c.budget) << c.what;
      EXPECT_GT(left->count(), 0) << c.what;
      ++n;
    }
    EXPECT_EQ(n, c.tries) << c.what;
  }
}
