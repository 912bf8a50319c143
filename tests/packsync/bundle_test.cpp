/*
 * Checks the pack bundle reader from the inside out: the plain record format, the gzip layer
 * around it with its size bound, the rule for record paths and the hash text. Bodies are put
 * together byte by byte where a length has to lie, and by the shared test helper where they are
 * well formed. Parsing does not judge the names beyond their encoding: duplicates and empty names
 * come through, and safe_rel is a separate question.
 */
#include "packsync/bundle.hpp"

#include <gtest/gtest.h>

#include "support/vendor_server.hpp"

namespace {

using testsupport::bundle_body;
using testsupport::gzip_bytes;

// The span only borrows the string. A temporary passed in lives until the end of the full
// expression, which covers the call it is used in.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Lowest byte first, as the format wants it: u32(10) gives 0a 00 00 00. The braces make a string
// of exactly these four characters, zeros included.
std::string u32(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string u64(std::uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(char(v >> (8 * i)));
  return s;
}

// A body is the magic VRB1 followed by records, each of a 4-byte name length, the name, an 8-byte
// data length and the data.
struct BodyCase {
  const char* what;
  std::string body;
  std::string error;  // empty: parses
  // Looked at only when the body parses.
  std::size_t records = 0;
};

class ParseBundle : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ParseBundle, Body) {
  const auto& c = GetParam();
  auto r = packsync::parse_bundle(span_of(c.body));
  if (c.error.empty()) {
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->size(), c.records) << c.what;
  } else {
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

// A complete body; with "xy" behind it, the two bytes are too few for another name length and the
// whole body is refused.
const std::string one = bundle_body({{"a.json", "{}"}});

// Lengths are checked against what is left: u64(5) before "abc" promises five bytes and has three.
// The largest 64-bit length would wrap when added to a position, and it gets the short text
// without a reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBundle,
    ::testing::Values(
        BodyCase{"magic alone", "VRB1", "", 0}, BodyCase{"three bytes", "VRB", "Gói hỏng (sai định dạng)"},
        BodyCase{"wrong magic", "VRB2", "Gói hỏng (sai định dạng)"},
        BodyCase{"record and two stray bytes", one + "xy", "Gói hỏng (thiếu dữ liệu)"},
        BodyCase{"empty name, empty data", "VRB1" + u32(0) + u64(0), "", 1},
        BodyCase{"name runs past the end", "VRB1" + u32(10) + "abc", "Gói hỏng (thiếu dữ liệu)"},
        BodyCase{"no data length", "VRB1" + u32(1) + "a" + "1234", "Gói hỏng (thiếu dữ liệu)"},
        BodyCase{"data runs past the end", "VRB1" + u32(1) + "a" + u64(5) + "abc", "Gói hỏng (thiếu dữ liệu)"},
        BodyCase{"data length overflows", "VRB1" + u32(1) + "a" + u64(~0ull), "Gói hỏng"},
        BodyCase{"name not UTF-8", "VRB1" + u32(1) + "\xff" + u64(0), "Gói hỏng (tên file)"},
        BodyCase{"two records of one name", bundle_body({{"a.json", "1"}, {"a.json", "2"}}), "", 2}));

TEST(ReadBundle, RecordsInOrderThroughGzip) {
  auto r = packsync::read_bundle(span_of(gzip_bytes(bundle_body({{"x/1.json", "one"}, {"", ""}, {"x/1.json", "two"}}))));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].name, "x/1.json");
  // Index 2 is the second record of the same name: order is kept, and the later one does not
  // replace the first.
  EXPECT_EQ(std::string((*r)[2].data.begin(), (*r)[2].data.end()), "two");
  // A bundle without records is valid and gives an empty list, not an error.
  auto empty = packsync::read_bundle(span_of(gzip_bytes("VRB1")));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ReadBundle, DamagedGzipFailsWithTheDecodersText) {
  std::string gz = gzip_bytes(bundle_body({{"a", std::string(1000, 'x')}}));
  for (const std::string& bad : {std::string("not gzip at all"), gz.substr(0, gz.size() / 2),
                                 gz.substr(0, gz.size() - 4) + "\0\0\0\0"}) {
    auto r = packsync::read_bundle(span_of(bad));
    ASSERT_FALSE(r);
    // Only the prefix is fixed, since the rest is the decoder's own description.
    EXPECT_TRUE(r.error().starts_with("Gói hỏng: ")) << r.error();
  }
}

TEST(ReadBundle, InflatedBodyIsCapped) {
  // 4 MiB of zeros in a few kilobytes: refused past the bound, read at it.
  std::string body = bundle_body({{"z", std::string(4 << 20, '\0')}});
  std::string gz = gzip_bytes(body);
  // The packed form is small, so the refusal below can only come from the inflated size.
  ASSERT_LT(gz.size(), 64u << 10);
  // The bound is inclusive: one byte less than the body fails, and exactly its size reads.
  auto over = packsync::read_bundle(span_of(gz), body.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().starts_with("Gói hỏng: ")) << over.error();
  EXPECT_TRUE(packsync::read_bundle(span_of(gz), body.size()));
}

struct RelCase {
  const char* path;
  bool ok;
};
class SafeRel : public ::testing::TestWithParam<RelCase> {};
TEST_P(SafeRel, Path) { EXPECT_EQ(packsync::safe_rel(GetParam().path), GetParam().ok) << GetParam().path; }
// Both slashes separate components, and an empty, "." or ".." component is refused wherever it
// stands. Dots inside a longer name are fine, as in "a..b" or "...". A colon is refused anywhere,
// which covers drive letters.
INSTANTIATE_TEST_SUITE_P(
    Paths, SafeRel,
    ::testing::Values(RelCase{"layouts/x.json", true}, RelCase{"a\\b", true}, RelCase{".hidden", true},
                      RelCase{"a/.../b", true}, RelCase{"ảnh/1.jpg", true}, RelCase{"a..b", true}, RelCase{"", false},
                      RelCase{"/a", false}, RelCase{"\\a", false}, RelCase{"C:x", false}, RelCase{"a:b", false},
                      RelCase{"a//b", false}, RelCase{"a/", false}, RelCase{"./a", false}, RelCase{"a/./b", false},
                      RelCase{"a/../b", false}, RelCase{"..", false}, RelCase{"a/..", false}, RelCase{"a\\..\\b", false}));

// The length is given because the literal alone would end at the NUL and read as the valid path
// "a".
TEST(SafeRel, NulByteIsRefused) { EXPECT_FALSE(packsync::safe_rel(std::string_view("a\0b", 3))); }

TEST(Sha256, LowerCaseHex) {
  EXPECT_EQ(packsync::sha256_bytes(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
