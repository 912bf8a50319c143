// Base64: standard alphabet, canonical padding, nothing else accepted.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.hpp"

namespace {

struct B64Row {
  const char* text;
  const char* decoded;  // nullptr: refused
};

class Base64 : public ::testing::TestWithParam<B64Row> {};

TEST_P(Base64, StandardCanonical) {
  const auto& row = GetParam();
  auto r = base::base64_decode(row.text);
  if (row.decoded) {
    ASSERT_TRUE(r) << row.text << ": " << r.error();
    // The expected value is a C string and ends at its first zero byte, so a row cannot describe
    // data that contains one.
    EXPECT_EQ(std::string(r->begin(), r->end()), row.decoded);
  } else {
    ASSERT_FALSE(r) << row.text;
    EXPECT_FALSE(r.error().empty());
  }
}

// Unused bits before the padding must be zero. In "QQ==" the second letter is 16, binary 010000,
// and its low four bits are clear; in "QR==" it is 17, so the text is refused although the decoded
// byte would be the same. White space, the "-" and "_" alphabet, and missing or misplaced padding
// are refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64,
    ::testing::Values(B64Row{"", ""}, B64Row{"QQ==", "A"}, B64Row{"QUI=", "AB"}, B64Row{"QUJD", "ABC"},
                      B64Row{"+/+/", "\xfb\xff\xbf"}, B64Row{"QQ", nullptr}, B64Row{"QUI", nullptr},
                      B64Row{"Q===", nullptr}, B64Row{"QR==", nullptr}, B64Row{"QUJ=", nullptr},
                      B64Row{"QU!D", nullptr}, B64Row{"QU-_", nullptr}, B64Row{"=QQQ", nullptr},
                      B64Row{"QQ==QQ==", nullptr}, B64Row{"QU JD", nullptr}, B64Row{"QUJD\n", nullptr},
                      B64Row{"Zm9v\nYmFy", nullptr}, B64Row{"Zm8", nullptr}, B64Row{"Zm9=", nullptr},
                      B64Row{"Z===", nullptr}, B64Row{"Zm==Zm==", nullptr}, B64Row{"Zm9vYmF?", nullptr},
                      B64Row{"Zg", nullptr}, B64Row{"Zh==", nullptr}));

TEST(Base64, RoundTripOfEveryLength) {
  EXPECT_EQ(base::base64_encode("foobar", 6), "Zm9vYmFy");
  EXPECT_EQ(base::base64_encode("fo", 2), "Zm8=");
  std::string data;
  // The data has n bytes in turn n, so lengths 0 to 63 go through every padding case.
  for (int n = 0; n < 64; ++n) {
    auto enc = base::base64_encode(data.data(), data.size());
    auto dec = base::base64_decode(enc);
    ASSERT_TRUE(dec) << n;
    EXPECT_EQ(std::string(dec->begin(), dec->end()), data);
    // Text already in the target must survive the append.
    std::string appended = "x";
    base::base64_append(appended, data.data(), data.size());
    EXPECT_EQ(appended, "x" + enc);
    // The cast keeps the low eight bits: n = 7 gives 270 and so 14. The bytes thus spread over the
    // range, high bit included.
    data.push_back(static_cast<char>(n * 37 + 11));
  }
}

}  // namespace
