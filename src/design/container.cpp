/*
 * Packs a JSON text and a preview image into one sealed byte block, and opens such a block again.
 * encode compresses the text, masks it under a fresh nonce and seals the result last; decode goes
 * the opposite way and checks the seal before it unmasks or inflates anything. Both use the one
 * key from key(). The layout is header at 0, thumbnail of t bytes at 12, nonce at 12 + t, body at
 * 28 + t and seal in the last 32 bytes; these offsets are spelled out in both functions and must
 * change together.
 */
#include "design/container.hpp"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include "base/utf8.hpp"
#include "resource/files.hpp"

namespace design {

namespace {

// 63 bytes; its SHA-256 is the key. Changing it makes every existing
// container unreadable.
constexpr std::string_view kKeyMessage = "Velmar Design Album: vrmau container format constant, version 1";
// Stops the build when an edit changes the length; an edit that keeps 63 bytes gets past it.
static_assert(kKeyMessage.size() == 63);

// Lowest byte first by shifting, so the result does not depend on the host's byte order: 0x0102
// with `bytes` 4 appends 02 01 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Each byte is widened to unsigned before the shift, since a promoted int would overflow for 0xFF
// << 24. The caller guarantees four readable bytes.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::expected<std::vector<std::uint8_t>, std::string> deflate_raw(std::string_view text) {
  z_stream zs{};
  // Negative window bits select raw DEFLATE, without the zlib header and checksum. inflate_raw
  // must use the same setting.
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(std::string(zs.msg ? zs.msg : "deflate init failed"));
  // deflateBound gives enough room for compressing in a single call, so the one Z_FINISH below
  // must end in Z_STREAM_END and any other result is a failure.
  std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(text.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  std::string msg = zs.msg ? zs.msg : "deflate failed";
  std::size_t n = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::unexpected(msg);
  out.resize(n);
  return out;
}

std::expected<std::string, std::string> inflate_raw(std::span<const std::uint8_t> in) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return std::unexpected(std::string("inflate init failed"));
  std::string out;
  unsigned char buf[32768];
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // Z_BUF_ERROR means no progress was possible: the input ran out before the end marker. An
      // empty body ends here too.
      std::string msg = rc == Z_BUF_ERROR ? "unexpected end of stream" : zs.msg ? zs.msg : "corrupt deflate stream";
      inflateEnd(&zs);
      return std::unexpected(msg);
    }
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - zs.avail_out);
    // Tested after every chunk, so a small body that expands enormously is stopped at most 32768
    // bytes past the limit.
    if (out.size() > kMaxJsonBytes) {
      inflateEnd(&zs);
      return std::unexpected(std::string("body larger than 512 MiB"));
    }
  }
  inflateEnd(&zs);
  return out;
}

// Hashes the time (16 bytes), the process id (4) and up to 64 bytes of the compressed body, and
// keeps the first 16 digest bytes. The time makes two saves of the same design use different
// keystreams. The nonce is stored in the file, so decode never has to recompute it and this recipe
// can change without affecting old files.
Nonce make_nonce(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> msg;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  unsigned __int128 t = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
  put_le(msg, static_cast<std::uint64_t>(t), 8);
  put_le(msg, static_cast<std::uint64_t>(t >> 64), 8);
  put_le(msg, static_cast<std::uint32_t>(::getpid()), 4);
  msg.insert(msg.end(), body.begin(), body.begin() + std::min<std::size_t>(64, body.size()));
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(msg.data(), msg.size(), d);
  Nonce n;
  std::memcpy(n.data(), d, n.size());
  return n;
}

}  // namespace

// Hashed on the first call only; C++ makes the initialisation of a local static thread-safe.
const Key& key() {
  static const Key k = [] {
    Key out;
    SHA256(reinterpret_cast<const unsigned char*>(kKeyMessage.data()), kKeyMessage.size(), out.data());
    return out;
  }();
  return k;
}

// Keystream block i is the SHA-256 of key, nonce and i as eight little-endian bytes. XOR undoes
// itself, so the same call masks and unmasks. For 70 bytes of data, blocks 0 and 1 cover 32 bytes
// each and block 2 covers the last 6.
void xor_stream(const Key& key, const Nonce& nonce, std::span<std::uint8_t> data) {
  std::uint8_t msg[32 + 16 + 8];
  std::memcpy(msg, key.data(), 32);
  std::memcpy(msg + 32, nonce.data(), 16);
  std::uint8_t block[SHA256_DIGEST_LENGTH];
  for (std::size_t j = 0, i = 0; j < data.size(); j += 32, ++i) {
    for (int b = 0; b < 8; ++b) msg[48 + b] = static_cast<std::uint8_t>(std::uint64_t(i) >> (8 * b));
    SHA256(msg, sizeof msg, block);
    std::size_t n = std::min<std::size_t>(32, data.size() - j);
    for (std::size_t k = 0; k < n; ++k) data[j + k] ^= block[k];
  }
}

Digest hmac(const Key& key, std::span<const std::uint8_t> data) {
  Digest out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
  return out;
}

std::uint8_t kind_byte(std::string_view kind) {
  if (kind == "page") return kKindPage;
  if (kind == "typo") return kKindTypo;
  return kKindAlbum;
}

std::string kind_name(std::uint8_t byte) {
  if (byte == kKindTypo) return "typo";
  if (byte == kKindPage) return "page";
  return "album";
}

std::expected<std::vector<std::uint8_t>, std::string> encode(std::string_view json, std::uint8_t kind,
                                                             std::span<const std::uint8_t> thumb) {
  // The header stores the thumbnail length in four bytes, so a larger value would lose its upper
  // bits.
  if (thumb.size() > 0xFFFFFFFFull) return std::unexpected(std::string("thumbnail too large"));
  auto body = deflate_raw(json);
  if (!body) return std::unexpected(body.error());
  Nonce nonce = make_nonce(*body);
  xor_stream(key(), nonce, *body);
  const std::size_t t = thumb.size(), n = body->size();
  std::vector<std::uint8_t> out(t + n + kOverheadBytes);
  std::uint8_t* p = out.data();
  std::memcpy(p, kMagic.data(), kMagic.size());
  p[5] = kVersion;
  p[6] = kind;
  p[7] = 0;
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<std::uint8_t>(t >> (8 * i));
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (t) std::memcpy(p + kHeaderBytes, thumb.data(), t);
  std::memcpy(p + kHeaderBytes + t, nonce.data(), nonce.size());
  if (n) std::memcpy(p + 28 + t, body->data(), n);
  // Computed once everything else is in place, because it covers header, thumbnail, nonce and
  // masked body; a byte changed after this breaks the seal.
  Digest seal = hmac(key(), std::span(out).first(t + n + 28));
  std::memcpy(p + 28 + t + n, seal.data(), seal.size());
  return out;
}

std::expected<std::string, std::string> decode(std::span<const std::uint8_t> data) {
  bool container = data.size() >= kHeaderBytes && std::memcmp(data.data(), kMagic.data(), kMagic.size()) == 0;
  if (!container) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (!base::valid_utf8(text)) return std::unexpected(std::string("File mẫu không hợp lệ"));
    return std::string(text);
  }
  // Comes before the seal check, so a file of a later version asks for an update instead of being
  // reported as damaged.
  if (data[5] > kVersion) return std::unexpected(std::string("File mẫu từ phiên bản mới hơn — hãy cập nhật phần mềm"));
  // Held in 64 bits, so that adding the overhead below cannot wrap even for a length of
  // 0xFFFFFFFF.
  std::uint64_t t = le32(data.data() + 8);
  if (data.size() < t + kOverheadBytes) return std::unexpected(std::string("File mẫu bị cắt cụt"));
  std::size_t sealed = data.size() - 32;
  Digest want = hmac(key(), data.first(sealed));
  // A damaged file ends here with its own message, before its bytes reach the inflater. Past this
  // point the size check above guarantees that the nonce and body ranges lie inside the data.
  if (CRYPTO_memcmp(want.data(), data.data() + sealed, want.size()) != 0)
    return std::unexpected(std::string("File mẫu bị hỏng hoặc đã bị sửa ngoài phần mềm"));
  Nonce nonce;
  std::memcpy(nonce.data(), data.data() + 12 + t, nonce.size());
  std::vector<std::uint8_t> body(data.begin() + static_cast<std::ptrdiff_t>(28 + t), data.begin() + sealed);
  xor_stream(key(), nonce, body);
  auto text = inflate_raw(body);
  if (!text) return std::unexpected("Giải nén mẫu lỗi: " + text.error());
  if (!base::valid_utf8(*text)) return std::unexpected(std::string("Giải nén mẫu lỗi: invalid utf-8 sequence"));
  return std::move(*text);
}

// Looks at the header alone and does not verify the seal, so a file that decode would refuse can
// still report its kind. An unreadable or short file counts as "album".
std::string kind_of(const std::filesystem::path& path) {
  auto head = resource::read_head(path, kHeaderBytes);
  if (!head || head->bytes.size() < kHeaderBytes ||
      std::memcmp(head->bytes.data(), kMagic.data(), kMagic.size()) != 0)
    return "album";
  return kind_name(head->bytes[6]);
}

}  // namespace design
