// The design container: a file written by an independent implementation
// reads back, our files follow the layout byte for byte, and every kind of
// damage is told apart.
#include "design/container.hpp"

#include <cstring>

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include "support/images.hpp"

namespace design {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte, and an odd last digit is dropped because the loop needs i + 1 inside
// the text.
Bytes from_hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(std::uint8_t(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
std::string hex(std::span<const std::uint8_t> b) {
  std::string out;
  // Two digits and the terminating zero that snprintf writes.
  char buf[3];
  for (auto c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A page design {"size":"25x35","t":"Mẫu"} with the thumbnail FF D8 'T' 'H'
// and the nonce 00..0F, written by a separate implementation of the format.
const char* kGolden =
    "56524d415501500004000000ffd85448000102030405060708090a0b0c0d0e0f060eab518cf88b88dc4d958c3525980eb3680b8867081ff2"
    "270e419ecef683b1ae0e8afe0d57e8a70f0e6f05da42105f4cdd934356a90723f213cd663e";
const char* kGoldenJson = R"({"size":"25x35","t":"Mẫu"})";

// The expected values are fixed text. If the key, the keystream or the seal changed, files written
// earlier would no longer verify or unmask.
TEST(Container, KeyKeystreamAndSealValues) {
  EXPECT_EQ(hex(key()), "59b22567a812a9a290b1c55e19891c8ff9bbef27c70f035193ca79620d5e0547");
  Nonce n;
  for (int i = 0; i < 16; ++i) n[i] = std::uint8_t(i);
  // XOR with zeros leaves the keystream itself, so these 32 bytes come out as its first block.
  Bytes zero(32, 0);
  xor_stream(key(), n, zero);
  EXPECT_EQ(hex(zero), "ad58819f20b2de3a8e7fa7210513cddce2420a3a1a17f1a87aa41595cef21372");
  EXPECT_EQ(hex(hmac(key(), {})), "6b1561bbd8d9d918f1910b72fbff681fe6561d1e66522ba933c73aaecc1569ae");
  EXPECT_EQ(hex(hmac(key(), bytes("abc"))), "0bbae461519e1da71bde64d0ed235315b238791bf278a5a65954445cf5e3df38");
  // The same call masks and unmasks, across partial blocks.
  Bytes data(70);
  // 70 bytes cover two full 32-byte blocks and 6 bytes of a third.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7);
  Bytes copy = data;
  xor_stream(key(), n, data);
  // Without this check a function that changed nothing would pass the round trip.
  EXPECT_NE(data, copy);
  xor_stream(key(), n, data);
  EXPECT_EQ(data, copy);
}

TEST(Container, ReadsAFileOfTheFormat) {
  Bytes golden = from_hex(kGolden);
  auto text = decode(golden);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kGoldenJson);
}

// Our encoding, taken apart by hand: header, clear thumbnail, nonce, masked
// raw DEFLATE body, seal.
TEST(Container, WritesTheLayoutByteForByte) {
  const std::string json = R"({"spreads":[1,2,3],"name":"Album cưới"})";
  Bytes thumb = bytes("\xff\xd8jpeg-bytes");
  auto out = encode(json, kKindAlbum, thumb);
  ASSERT_TRUE(out) << out.error();
  const Bytes& f = *out;
  // 60 is the fixed part: 12 header bytes, 16 nonce bytes and 32 seal bytes. Whatever exceeds it
  // is thumbnail and body.
  ASSERT_GE(f.size(), 60 + thumb.size());
  EXPECT_EQ(std::string(f.begin(), f.begin() + 5), "VRMAU");
  EXPECT_EQ(f[5], 1);
  EXPECT_EQ(f[6], 'A');
  EXPECT_EQ(f[7], 0);
  // The length is little-endian. The top byte is widened to unsigned first, because shifting a
  // value of 0x80 or more by 24 does not fit a signed int.
  std::uint32_t t = f[8] | (f[9] << 8) | (f[10] << 16) | (std::uint32_t(f[11]) << 24);
  EXPECT_EQ(t, thumb.size());
  EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 12 + t), thumb);
  const std::size_t n = f.size() - t - 60;

  unsigned char seal[32];
  unsigned len = 0;
  // The seal covers all that precedes it, including the header and the clear thumbnail. It is
  // computed with OpenSSL directly, so a mistake in hmac() cannot hide itself.
  HMAC(EVP_sha256(), key().data(), 32, f.data(), f.size() - 32, seal, &len);
  EXPECT_EQ(0, std::memcmp(seal, f.data() + f.size() - 32, 32));

  Bytes body(f.begin() + 28 + t, f.begin() + 28 + t + n);
  // Each block is the SHA-256 of the key (32 bytes), the nonce (16) and a little-endian block
  // number (8), 56 bytes in all. Body byte 70 would use block 2, so msg[48] is 2 and the seven
  // bytes after it are 0.
  for (std::size_t j = 0; j < body.size(); j += 32) {
    unsigned char msg[56], block[32];
    std::memcpy(msg, key().data(), 32);
    std::memcpy(msg + 32, f.data() + 12 + t, 16);
    std::uint64_t i = j / 32;
    for (int b = 0; b < 8; ++b) msg[48 + b] = std::uint8_t(i >> (8 * b));
    SHA256(msg, 56, block);
    for (std::size_t k = 0; k < 32 && j + k < body.size(); ++k) body[j + k] ^= block[k];
  }
  z_stream zs{};
  // Negative window bits select raw DEFLATE, with no zlib header or checksum around the data.
  ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
  std::string plain(4096, '\0');
  zs.next_in = body.data();
  zs.avail_in = uInt(body.size());
  zs.next_out = reinterpret_cast<Bytef*>(plain.data());
  zs.avail_out = uInt(plain.size());
  // Z_FINISH in a single call reaches the stream end only if the whole text fits the 4096 bytes of
  // plain.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // avail_out is the room left over, so the difference is the length of the text.
  plain.resize(plain.size() - zs.avail_out);
  inflateEnd(&zs);
  EXPECT_EQ(plain, json);
}

TEST(Container, TwoEncodingsDifferAndBothRead) {
  auto a = encode("{}", kKindTypo, {});
  auto b = encode("{}", kKindTypo, {});
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), b->size());
  // The nonce is new for each encoding. The seal covers it, so the seal differs too, although text
  // and size are the same.
  EXPECT_NE(Bytes(a->begin() + 12, a->begin() + 28), Bytes(b->begin() + 12, b->begin() + 28));  // nonce
  EXPECT_NE(Bytes(a->end() - 32, a->end()), Bytes(b->end() - 32, b->end()));                      // seal
  EXPECT_EQ(decode(*a), "{}");
  EXPECT_EQ(decode(*b), "{}");
}

TEST(Container, DamageCutsAndVersions) {
  Bytes good = from_hex(kGolden);  // T = 4
  const std::string damaged = "File mẫu bị hỏng hoặc đã bị sửa ngoài phần mềm";
  struct Flip {
    std::size_t at;
    const char* part;
  };
  // With T = 4 the thumbnail is at 12 to 15, the nonce at 16 to 31 and the body from 32 on. One
  // flipped bit in any of these parts must give the same message.
  for (Flip f : {Flip{6, "kind"}, Flip{7, "reserved"}, Flip{13, "thumbnail"}, Flip{20, "nonce"}, Flip{40, "body"},
                 Flip{good.size() - 1, "seal"}}) {
    Bytes b = good;
    b[f.at] ^= 0x01;
    auto r = decode(b);
    ASSERT_FALSE(r) << f.part;
    EXPECT_EQ(r.error(), damaged) << f.part;
  }
  // The smallest file with T = 4 has 64 bytes, and this one has 63.
  Bytes cut(good.begin(), good.begin() + 4 + 59);
  EXPECT_EQ(decode(cut).error(), "File mẫu bị cắt cụt");
  Bytes lying = good;  // a thumbnail length beyond the file
  // Byte 11 is the top byte of the length, which becomes 0x80000004, or 2147483652. Held in a
  // signed 32-bit number it would be negative and could slip past a size check.
  lying[11] = 0x80;
  EXPECT_EQ(decode(lying).error(), "File mẫu bị cắt cụt");

  Bytes v0 = good;
  v0[5] = 0;
  // The version byte is under the seal, so the seal is made anew. Otherwise the file would count
  // as damaged and version 0 would not be tested.
  Digest s = hmac(key(), std::span(v0).first(v0.size() - 32));
  std::copy(s.begin(), s.end(), v0.end() - 32);
  EXPECT_EQ(decode(v0), kGoldenJson);
  Bytes v2 = good;  // also damaged: the version is reported first
  v2[5] = 2;
  EXPECT_EQ(decode(v2).error(), "File mẫu từ phiên bản mới hơn — hãy cập nhật phần mềm");
}

TEST(Container, SealedButBrokenBodies) {
  // Works on a copy and seals it again, so decoding gets past the seal and has to fail at a later
  // step.
  auto reseal = [](Bytes b) {
    Digest s = hmac(key(), std::span(b).first(b.size() - 32));
    std::copy(s.begin(), s.end(), b.end() - 32);
    return b;
  };
  Bytes good = from_hex(kGolden);
  Bytes b = good;
  // Byte 30 lies in the nonce, not the body. A changed nonce changes the whole keystream, so the
  // body unmasks to noise that does not inflate.
  b[30] ^= 0xFF;
  auto r = decode(reseal(b));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Giải nén mẫu lỗi: ")) << r.error();
  auto latin1 = encode("\xe9t\xe9", kKindAlbum, {});  // inflates to bytes that are not UTF-8
  ASSERT_TRUE(latin1);
  EXPECT_TRUE(decode(*latin1).error().starts_with("Giải nén mẫu lỗi: "));
}

TEST(Container, PlainInput) {
  EXPECT_EQ(decode({}), "");
  // The literal is split because \x00abc would be read as one hex escape. The length is given
  // because the text holds a zero byte; 11 is one less than the header.
  const std::string_view eleven("VRMAU\x01P\x00" "abc", 11);  // starts like a container, but is too short
  EXPECT_EQ(decode(bytes(eleven)), std::string(eleven));
  EXPECT_EQ(decode(bytes(R"({"legacy":true})")), R"({"legacy":true})");
  EXPECT_EQ(decode(bytes("\xff\xfe{}")).error(), "File mẫu không hợp lệ");
}

TEST(Container, KindsByteAndHeader) {
  EXPECT_EQ(kind_byte("page"), 'P');
  EXPECT_EQ(kind_byte("typo"), 'T');
  EXPECT_EQ(kind_byte("album"), 'A');
  // The match is case-sensitive, and a name that is not known falls back to album.
  EXPECT_EQ(kind_byte("Page"), 'A');
  testsupport::TempDir t;
  auto write = [&](const std::string& name, Bytes b) {
    EXPECT_TRUE(testsupport::write_bytes(t.file(name), b));
    return t.path() / name;
  };
  Bytes page = from_hex(kGolden);
  EXPECT_EQ(kind_of(write("p.vrmau", page)), "page");
  // The seal is not renewed here: kind_of goes by the header byte alone, while decode would refuse
  // this file.
  page[6] = 'T';
  EXPECT_EQ(kind_of(write("t.vrmau", page)), "typo");
  page[6] = 'X';
  EXPECT_EQ(kind_of(write("x.vrmau", page)), "album");
  EXPECT_EQ(kind_of(write("a.albumtemplate", bytes("{}"))), "album");
  // The kind byte T is present, but 7 bytes are not a full header, so the fallback applies.
  EXPECT_EQ(kind_of(write("short.vrmau", bytes("VRMAU\x01T"))), "album");
  EXPECT_EQ(kind_of(t.path() / "missing.vrmau"), "album");
}

}  // namespace
}  // namespace design
