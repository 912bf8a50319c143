/*
 * Exercises how the account's address and token are normalised, stored and read back. A table
 * drives normalise_base directly, while the other tests save through account_set or write
 * account.json by hand and then ask access() what is usable. Those tests work in a TestDataDir,
 * and the steps inside one test build on the file left by the step before, so their order matters.
 */
#include "account/account.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace {

struct BaseCase {
  const char* text;
  const char* want;  // nullptr: refused
  bool test_mode = true;
};

class Base : public ::testing::TestWithParam<BaseCase> {};

TEST_P(Base, Rule) {
  testsupport::EnvGuard env;
  if (GetParam().test_mode) env.set("VELMAR_TEST_TITLE", "[t]");
  else env.unset("VELMAR_TEST_TITLE");
  auto got = account::normalise_base(GetParam().text);
  if (GetParam().want) EXPECT_EQ(got, std::optional<std::string>(GetParam().want)) << GetParam().text;
  else EXPECT_EQ(got, std::nullopt) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Base,
    ::testing::Values(BaseCase{" https://api.vendor.vn/ ", "https://api.vendor.vn"},
                      BaseCase{"HTTPS://api.vendor.vn:8443/kho//", "HTTPS://api.vendor.vn:8443/kho"},
                      BaseCase{"https://[::1]:9/x", "https://[::1]:9/x"},
                      BaseCase{"https://user@api.vendor.vn", nullptr}, BaseCase{"https://api.vendor.vn?t=1", nullptr},
                      BaseCase{"https://api.vendor.vn/#x", nullptr}, BaseCase{"https://", nullptr},
                      BaseCase{"https://a b", nullptr}, BaseCase{"https://a:99999", nullptr},
                      BaseCase{"https://a:", nullptr}, BaseCase{"ftp://a", nullptr},
                      BaseCase{"https://dl.vn;script-src", nullptr}, BaseCase{"https://dl'.vn", nullptr},
                      BaseCase{"https://[::1;]", nullptr},
                      BaseCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                      BaseCase{"http://LOCALHOST:1/", "http://LOCALHOST:1"}, BaseCase{"http://127.0.0.1", nullptr},
                      BaseCase{"http://user@127.0.0.1:80", nullptr}, BaseCase{"http://api.vendor.vn:80", nullptr},
                      BaseCase{"http://127.0.0.1:8080", nullptr, false}, BaseCase{"https://a.vn", "https://a.vn", false}));

TEST(Account, OfflineUntilSetTokenNeverAnswered) {
  testsupport::TestDataDir data;
  EXPECT_EQ(account::access().error(), "OFFLINE");
  auto none = testsupport::call_command("account_get", nlohmann::json::object());
  EXPECT_EQ(none->dump(), R"({"baseUrl":"","hasToken":false})");

  auto set = testsupport::call_command("account_set", {{"baseUrl", "https://api.vendor.vn/"}, {"token", "s3cret"}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->dump(), R"({"baseUrl":"https://api.vendor.vn","hasToken":true})");
  // The reply tells that a token exists but must not carry the token itself.
  EXPECT_EQ(set->dump().find("s3cret"), std::string::npos);
  auto acc = account::access();
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->base, "https://api.vendor.vn");
  EXPECT_EQ(acc->token, "s3cret");
  struct stat st {};
  ASSERT_EQ(::stat((data.path() / "account.json").c_str(), &st), 0);
  // The file holds the token, so nobody but its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new address keeps the token unless one is given; an empty token
  // removes it; a refused address changes nothing.
  ASSERT_TRUE(account::account_set("https://b.vn", std::nullopt));
  EXPECT_EQ(account::access()->token, "s3cret");
  EXPECT_EQ(account::account_set("http://b.vn", std::string("x")).error(), "Địa chỉ máy chủ không hợp lệ");
  EXPECT_EQ(account::access()->base, "https://b.vn");
  EXPECT_EQ(account::account_set("https://b.vn", std::string("a\nb")).error(), "Mã truy cập không hợp lệ");
  ASSERT_TRUE(account::account_set("https://b.vn", std::string("")));
  // access() needs a token as well as an address, so removing the token alone brings OFFLINE back.
  EXPECT_EQ(account::access().error(), "OFFLINE");
  EXPECT_FALSE(account::account_get().has_token);
  // An empty address signs out.
  ASSERT_TRUE(account::account_set("", std::string("t")));
  // The token passed along with the empty address is not kept; the whole file goes.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "account.json"));
}

// The address rule is applied again on reading, so an edited file cannot bring plain http to a
// public host into use. Text that is not JSON counts as having no account.
TEST(Account, HandEditedFilesAreCheckedWhenRead) {
  testsupport::TestDataDir data;
  testsupport::write_text(data.path() / "account.json", R"({"base":"http://vendor.vn","token":"t"})");
  EXPECT_EQ(account::access().error(), "OFFLINE");
  testsupport::write_text(data.path() / "account.json", "not json");
  EXPECT_EQ(account::access().error(), "OFFLINE");
  testsupport::write_text(data.path() / "account.json", R"({"base":"http://127.0.0.1:9","token":"t"})");
  EXPECT_TRUE(account::access());
}

}  // namespace
