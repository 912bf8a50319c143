#include "support/zip_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace testsupport {

namespace {

using Bytes = std::vector<std::uint8_t>;

void u16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}

Bytes deflate_raw(const Bytes& in) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  Bytes out(deflateBound(&z, uLong(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::vector<std::uint8_t> make_zip(const ZipSpec& spec) {
  Bytes out, central;
  for (const auto& it : spec.items) {
    const Bytes stored = it.deflate ? deflate_raw(it.data) : it.data;
    const std::uint16_t method = it.method.value_or(it.deflate ? 8 : 0);
    const std::uint32_t crc = it.crc.value_or(std::uint32_t(crc32(0L, it.data.data(), uInt(it.data.size()))));
    const std::uint32_t csize = it.csize.value_or(std::uint32_t(stored.size()));
    const std::uint32_t usize = it.usize.value_or(std::uint32_t(it.data.size()));
    const std::uint32_t local = std::uint32_t(out.size());

    u32(out, it.bad_local_signature ? 0x04034b51 : 0x04034b50);
    u16(out, 20);
    u16(out, it.flags);
    u16(out, method);
    u16(out, 0);
    u16(out, 0);
    u32(out, crc);
    u32(out, csize);
    u32(out, usize);
    u16(out, unsigned(it.name.size()));
    u16(out, 4);  // an extra field, so that the reader must use the local lengths
    out.insert(out.end(), it.name.begin(), it.name.end());
    u32(out, 0);
    out.insert(out.end(), stored.begin(), stored.end());

    u32(central, it.bad_central_signature ? 0x02014b51 : 0x02014b50);
    u16(central, 20);
    u16(central, 20);
    u16(central, it.flags);
    u16(central, method);
    u16(central, 0);
    u16(central, 0);
    u32(central, crc);
    u32(central, csize);
    u32(central, usize);
    u16(central, unsigned(it.name.size()));
    u16(central, 0);
    u16(central, 2);  // a file comment
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, local);
    central.insert(central.end(), it.name.begin(), it.name.end());
    central.push_back('c');
    central.push_back('m');
  }
  const std::uint32_t cd = std::uint32_t(out.size());
  out.insert(out.end(), central.begin(), central.end());
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, unsigned(spec.items.size()));
  u16(out, unsigned(spec.items.size()));
  u32(out, std::uint32_t(central.size()));
  u32(out, cd);
  u16(out, unsigned(std::min<std::size_t>(spec.comment_size, 0xFFFF)));
  out.insert(out.end(), spec.comment_size, ' ');
  return out;
}

}  // namespace testsupport
