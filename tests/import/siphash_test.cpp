// SipHash against published test vectors, and the ids built on it.
#include <gtest/gtest.h>

#include <vector>

#include "import/import.hpp"
#include "import/siphash.hpp"

namespace {

// Hashes the whole message in a single write, which makes it the baseline that the piecewise test
// compares against.
std::uint64_t sip13(std::uint64_t k0, std::uint64_t k1, const std::vector<std::uint8_t>& m) {
  import::SipHasher13 h(k0, k1);
  h.write(m.data(), m.size());
  return h.finish();
}

std::vector<std::uint8_t> seq(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// SipHash-1-3, zero keys, message 00 01 02 ... of each length (reference
// implementation output).
TEST(SipHash13, ZeroKeyVectors) {
  // SipHash takes its input in 8-byte words and packs the leftover bytes with the length into a
  // last one, so the lengths crowd around multiples of 8: 7 leaves the fullest tail, 8 an empty
  // one and 9 a single byte.
  const std::pair<std::size_t, std::uint64_t> vectors[] = {
      {0, 0xd1fba762150c532cull},  {1, 0x68a914128e01e473ull},  {2, 0x010bac45c41e3669ull},
      {3, 0x4d4c9a4a8ef6e0adull},  {4, 0x7cc43f98813e4dbdull},  {5, 0x5abe2169dff36275ull},
      {6, 0xe3c25f87624f1cdbull},  {7, 0x2f098ab0c751325aull},  {8, 0xead411e67ebe2eeaull},
      {9, 0x75927f9d95124362ull},  {15, 0xf30eb725bb91c9eaull}, {16, 0x8972188433a5c5b7ull},
      {17, 0x4883c49a2c009c1dull}, {31, 0x169739443111d49bull}, {32, 0x31ef8061c910629bull},
      {63, 0x385d3e39e5f37359ull}};
  for (auto [len, want] : vectors) EXPECT_EQ(sip13(0, 0, seq(len)), want) << len;
}

TEST(SipHash13, KeyedVectors) {
  // The words are the key bytes 00 to 0f read little-endian. Two different halves also reveal a
  // swap of k0 and k1, which zero keys cannot.
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  const std::pair<std::size_t, std::uint64_t> vectors[] = {
      {0, 0xabac0158050fc4dcull}, {1, 0xc9f49bf37d57ca93ull}, {7, 0xd3927d989bb11140ull},
      {8, 0x369095118d299a8eull}, {16, 0xcc4fdd1a7d908b66ull}};
  for (auto [len, want] : vectors) EXPECT_EQ(sip13(k0, k1, seq(len)), want) << len;
}

// SipHash-2-4 with the reference key checks the shared rounds.
TEST(SipHash24, ReferenceVectors) {
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  const std::pair<std::size_t, std::uint64_t> vectors[] = {
      {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull}, {2, 0x0d6c8009d9a94f5aull},
      {3, 0x85676696d7fb7e2dull}, {8, 0x93f5f5799a932462ull}, {63, 0x958a324ceb064572ull}};
  for (auto [len, want] : vectors) {
    import::SipHasher24 h(k0, k1);
    auto m = seq(len);
    h.write(m.data(), m.size());
    EXPECT_EQ(h.finish(), want) << len;
  }
}

TEST(SipHash13, PiecewiseEqualsWhole) {
  auto m = seq(61);
  for (std::size_t cut1 = 0; cut1 <= m.size(); cut1 += 3) {
    // cut2 starts at cut1, so the middle write is empty at first. With cuts 3 and 10 the writes
    // take 3, 7 and 51 bytes: the second must complete the pending word with 5 bytes and carry 2
    // over.
    for (std::size_t cut2 = cut1; cut2 <= m.size(); cut2 += 7) {
      import::SipHasher13 h;
      h.write(m.data(), cut1);
      h.write(m.data() + cut1, cut2 - cut1);
      h.write(m.data() + cut2, m.size() - cut2);
      ASSERT_EQ(h.finish(), sip13(0, 0, m)) << cut1 << " " << cut2;
    }
  }
  // Text: "a", "abc", "message digest".
  EXPECT_EQ(sip13(0, 0, {'a'}), 0x407448d2b89b1813ull);
  EXPECT_EQ(sip13(0, 0, {'a', 'b', 'c'}), 0xc03bc3a0042630f2ull);
  std::string md = "message digest";
  EXPECT_EQ(sip13(0, 0, {md.begin(), md.end()}), 0xb2f79a9462cf6700ull);
}

// A path's id hashes its bytes and one 0xFF byte, as a text's hash does.
TEST(PhotoId, KnownValues) {
  EXPECT_EQ(import::hash_path(""), "img_30406ea523c53def");
  EXPECT_EQ(import::hash_path("0"), "img_fc6647014fb554e5");
  // Seven characters and the 0xFF byte fill one 8-byte word exactly; the 16 characters below make
  // 17 bytes, one past a word edge.
  EXPECT_EQ(import::hash_path("0123456"), "img_73aba660808c83e2");
  EXPECT_EQ(import::hash_path("0123456789abcdef"), "img_3cdd3ee8e7c8d0cb");
  // Paths are hashed as written: neither a doubled slash nor letter case is normalised, so such
  // spellings get separate ids.
  EXPECT_NE(import::hash_path("/a/b.jpg"), import::hash_path("/a//b.jpg"));
  EXPECT_NE(import::hash_path("/a/B.jpg"), import::hash_path("/a/b.jpg"));
  auto ids = import::path_ids({"/a/b.jpg", "/a//b.jpg", "/a/b.jpg"});
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], ids[2]);
  EXPECT_NE(ids[0], ids[1]);
  // The 4 characters of "img_" and 16 hex digits.
  EXPECT_EQ(ids[0].size(), 20u);
}

}  // namespace
