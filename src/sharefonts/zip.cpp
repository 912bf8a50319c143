/*
 * Finds the end record by scanning backwards, walks the central directory it points to, and
 * unpacks the wanted entries into memory. Sizes, method and checksum come from the central record;
 * the local header serves only to locate the data. has and sig do the bounds checks that u16 and
 * u32 leave out, and inflate_raw unpacks under an output cap. A bad entry is passed over, whereas
 * a bad directory record ends the walk with what was gathered so far.
 */
#include "sharefonts/zip.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <zlib.h>

#include "base/utf8.hpp"

namespace sharefonts {

namespace {

using Bytes = std::span<const std::uint8_t>;

// No bounds check here: the caller must have proved the range first. Little-endian, so the bytes
// 34 12 read as 0x1234.
std::uint16_t u16(Bytes b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t u32(Bytes b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Subtracting after the first test cannot wrap, whereas at + len could.
bool has(Bytes b, std::uint64_t at, std::uint64_t len) { return at <= b.size() && len <= b.size() - at; }

bool sig(Bytes b, std::uint64_t at, std::uint8_t third, std::uint8_t fourth) {
  return has(b, at, 4) && b[at] == 0x50 && b[at + 1] == 0x4B && b[at + 2] == third && b[at + 3] == fourth;
}

// Inflates a raw deflate stream; nothing on a decoding error, a truncated
// stream or more than `limit` bytes of output.
std::optional<std::vector<std::uint8_t>> inflate_raw(Bytes in, std::uint64_t size_hint, std::uint64_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The hint only sets the starting size: 0 gives 4096 bytes, and a huge one is held to limit + 1.
  // The clamp needs limit + 1 to be at least 4096.
  out.resize(std::size_t(std::clamp<std::uint64_t>(size_hint, 4096, limit + 1)));
  z.next_in = const_cast<Bytef*>(in.data());
  std::size_t in_left = in.size();
  std::size_t done = 0;
  int rc = Z_OK;
  while (true) {
    if (done == out.size()) {
      if (out.size() > limit) break;  // one byte past the limit was produced
      out.resize(std::size_t(std::min<std::uint64_t>(limit + 1, std::uint64_t(out.size()) * 2)));
    }
    const uInt in_now = uInt(std::min<std::size_t>(in_left, 1u << 30));
    z.avail_in = in_now;
    // Set anew each round because a resize may move the buffer; next_in is advanced by inflate
    // itself.
    z.next_out = out.data() + done;
    z.avail_out = uInt(std::min<std::size_t>(out.size() - done, 1u << 30));
    const uInt out_before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    done += out_before - z.avail_out;
    in_left -= in_now - z.avail_in;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;  // data error, or no progress on a truncated stream
    // With the input used up, a full output window may still have bytes pending in zlib, so the
    // loop goes round again.
    if (in_left == 0 && z.avail_out != 0) {
      rc = Z_DATA_ERROR;  // input ran out before the end of the stream
      break;
    }
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || done > limit) return std::nullopt;
  out.resize(done);
  return out;
}

}  // namespace

std::vector<ZipEntry> zip_fonts(Bytes a) {
  std::vector<ZipEntry> out;
  if (a.size() < 22) return out;

  // The end record: the last one within the reach of a maximal comment.
  std::optional<std::size_t> eocd;
  // 65557 is the 22-byte record plus a 65535-byte comment: in a 100000-byte archive the scan runs
  // from 99978 down to 34443.
  const std::size_t lowest = a.size() >= 65557 ? a.size() - 65557 : 0;
  for (std::size_t p = a.size() - 22;; --p) {
    if (sig(a, p, 0x05, 0x06)) {
      eocd = p;
      break;
    }
    if (p == lowest) break;
  }
  if (!eocd) return out;
  const std::size_t count = std::min<std::size_t>(u16(a, *eocd + 10), kZipMaxRecords);
  std::uint64_t pos = u32(a, *eocd + 16);
  std::uint64_t total = 0;

  for (std::size_t i = 0; i < count; ++i) {
    if (!sig(a, pos, 0x01, 0x02) || !has(a, pos, 46)) break;
    const std::uint16_t flags = u16(a, pos + 8);
    const std::uint16_t method = u16(a, pos + 10);
    const std::uint32_t crc = u32(a, pos + 16);
    const std::uint32_t csize = u32(a, pos + 20);
    const std::uint32_t usize = u32(a, pos + 24);
    const std::uint16_t n = u16(a, pos + 28), m = u16(a, pos + 30), k = u16(a, pos + 32);
    const std::uint32_t local = u32(a, pos + 42);
    // Summed in 64 bits, so an offset near 4 GiB cannot wrap back to an earlier record.
    const std::uint64_t next = pos + 46 + n + m + k;

    std::string name;
    if (has(a, pos + 46, n)) name = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(a.data() + pos + 46), n));
    const std::size_t cut = name.find_last_of("/\\");
    const std::string base_name = cut == std::string::npos ? name : name.substr(cut + 1);
    const std::size_t dot = base_name.rfind('.');
    const std::string ext = base::ascii_lower(dot == std::string::npos ? base_name : base_name.substr(dot + 1));

    // Advanced before the filters, so that every continue below moves on to the next record.
    pos = next;
    if (name.find("__MACOSX") != std::string::npos || base_name.starts_with('.') || (ext != "ttf" && ext != "otf"))
      continue;
    if ((flags & 1) || csize > kZipMaxCompressed || usize > kZipMaxEntry) continue;
    if (!sig(a, local, 0x03, 0x04) || !has(a, local, 30)) continue;
    // The name and extra lengths are read again from the local header, as they may differ from the
    // central ones.
    const std::uint64_t data_at = std::uint64_t(local) + 30 + u16(a, local + 26) + u16(a, local + 28);
    if (!has(a, data_at, csize)) continue;
    const Bytes data = a.subspan(std::size_t(data_at), csize);

    std::vector<std::uint8_t> bytes;
    if (method == 0) {
      // A stored entry is its own size: both size fields must agree.
      if (csize != usize) continue;
      bytes.assign(data.begin(), data.end());
    } else if (method == 8) {
      auto inflated = inflate_raw(data, usize, kZipMaxEntry);
      if (!inflated) continue;
      bytes = std::move(*inflated);
    } else {
      continue;
    }
    if (crc32(0L, bytes.data(), uInt(bytes.size())) != crc) continue;
    // The first entry that would cross the total ends the walk, even if a smaller one follows.
    if (total + bytes.size() > kZipMaxTotal) break;
    total += bytes.size();
    out.push_back({base_name, std::move(bytes)});
    if (out.size() == kZipMaxEntries) break;
  }
  return out;
}

}  // namespace sharefonts
