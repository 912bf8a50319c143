/*
 * Turns the bytes of a gzip bundle into named records held in memory, and holds the path rule for
 * names that come from a server. read_bundle inflates through gunzip, which enforces the size
 * bound, and passes the plain body to parse_bundle, which checks the magic and then walks the
 * records with one cursor. Failures travel back as text in std::unexpected, so a caller gets the
 * complete list or none of it. The path helpers are separate: parsing applies neither safe_rel nor
 * listed_rel to the record names.
 */
#include "packsync/bundle.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/sha256.hpp"
#include "base/utf8.hpp"

namespace packsync {

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'R', 'B', '1'};

// Each byte is widened before its shift, so the result depends neither on alignment nor on the
// machine's byte order: 05 01 00 00 gives 5 + 256 = 261. The caller must have checked that four
// bytes remain.
std::uint32_t u32le(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t u64le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::string decoder_text(int rc, const z_stream& zs) {
  if (zs.msg) return zs.msg;
  if (rc == Z_BUF_ERROR) return "unexpected end of stream";
  return zError(rc);
}

// One gzip member into memory, never more than `max_body` bytes.
std::expected<Bytes, std::string> gunzip(std::span<const std::uint8_t> in, std::uint64_t max_body) {
  // The zeroed struct selects zlib's default allocators, and its avail_in of 0 makes the first
  // round of the loop load input.
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper only; a raw or zlib stream fails
  // in inflate.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("Gói hỏng: inflate init failed"));
  // Frees the decoder state on every way out below, including the early error returns and a failed
  // allocation.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};
  Bytes out;
  try {
    // A first guess from the input; the buffer grows as the body does.
    const std::uint64_t guess = std::min<std::uint64_t>({max_body, std::uint64_t(in.size()) * 3 + 64, 64ull << 20});
    // With the default bound, 1000 input bytes give a first buffer of 3064 bytes; the guess itself
    // never exceeds 64 MiB.
    out.resize(static_cast<std::size_t>(guess));
    std::size_t have = 0;
    std::size_t pos = 0;
    for (;;) {
      if (zs.avail_in == 0 && pos < in.size()) {
        // The decoder reads the input through windows of 32 KiB.
        std::size_t n = std::min<std::size_t>(in.size() - pos, 32768);
        zs.next_in = const_cast<Bytef*>(in.data() + pos);
        zs.avail_in = static_cast<uInt>(n);
        pos += n;
      }
      if (have == out.size() && have < max_body)
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max_body, std::uint64_t(out.size()) * 2)));
      // At the bound, one spare byte tells a stream that ends here from one
      // that would go on.
      std::uint8_t spare = 0;
      // After the growth step above, a full buffer can only mean that have equals max_body.
      const bool at_bound = have == out.size();
      const std::size_t room = at_bound ? 1 : std::min<std::size_t>(out.size() - have, std::numeric_limits<uInt>::max());
      zs.next_out = at_bound ? &spare : out.data() + have;
      zs.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      const std::size_t made = room - zs.avail_out;
      // A body of exactly max_body bytes passes: the decoder then reaches the stream end without
      // touching the spare byte.
      if (at_bound && made > 0)
        return std::unexpected("Gói hỏng: dữ liệu giải nén vượt quá " + std::to_string(max_body) + " byte");
      have += made;
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR only means no progress was possible this round, so it is final only once all
      // input has been handed over.
      if (rc == Z_BUF_ERROR && zs.avail_in == 0 && pos >= in.size())
        return std::unexpected("Gói hỏng: " + decoder_text(rc, zs));
      if (rc != Z_OK && rc != Z_BUF_ERROR) return std::unexpected("Gói hỏng: " + decoder_text(rc, zs));
    }
    out.resize(have);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Gói hỏng: out of memory"));
  }
  return out;
}

}  // namespace

bool has_magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

std::expected<std::vector<Record>, std::string> read_bundle(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t max_body) {
  auto body = gunzip(bytes, max_body);
  if (!body) return std::unexpected(std::move(body.error()));
  return parse_bundle(*body);
}

std::expected<std::vector<Record>, std::string> parse_bundle(std::span<const std::uint8_t> body) {
  const std::uint64_t n = body.size();
  if (!has_magic(body)) return std::unexpected(std::string("Gói hỏng (sai định dạng)"));
  const std::string truncated = "Gói hỏng (thiếu dữ liệu)";
  std::vector<Record> out;
  std::uint64_t p = 4;
  while (p < n) {
    if (n - p < 4) return std::unexpected(truncated);
    const std::uint64_t name_len = u32le(body.data() + p);
    p += 4;
    // Comparing with the bytes left, instead of adding to p, cannot overflow; p never exceeds n,
    // so the subtraction cannot wrap either.
    if (name_len > n - p) return std::unexpected(truncated);
    std::string_view name(reinterpret_cast<const char*>(body.data() + p), static_cast<std::size_t>(name_len));
    if (!base::valid_utf8(name)) return std::unexpected(std::string("Gói hỏng (tên file)"));
    p += name_len;
    if (n - p < 8) return std::unexpected(truncated);
    const std::uint64_t data_len = u64le(body.data() + p);
    p += 8;
    // Keeps the sum p + data_len on the next line from wrapping round to a small value that would
    // pass.
    if (data_len > std::numeric_limits<std::uint64_t>::max() - p) return std::unexpected(std::string("Gói hỏng"));
    if (p + data_len > n) return std::unexpected(truncated);
    Record r;
    r.name.assign(name);
    r.data.assign(body.begin() + static_cast<std::ptrdiff_t>(p), body.begin() + static_cast<std::ptrdiff_t>(p + data_len));
    out.push_back(std::move(r));
    p += data_len;
  }
  return out;
}

bool safe_rel(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view seg = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Doubled and trailing separators both yield an empty segment, so "a//b" and "a/" are refused
    // while "a/b" passes.
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool plain_component(std::string_view name) {
  return safe_rel(name) && name.find_first_of("/\\") == std::string_view::npos;
}

std::string listed_rel(std::string_view path) {
  std::string out(path);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string sha256_bytes(std::span<const std::uint8_t> bytes) { return base::sha256_hex(bytes); }

std::string sha256_bytes(std::string_view bytes) { return base::sha256_hex(bytes); }

}  // namespace packsync
