#pragma once
// ZIP archives written by the tests, with the knobs to damage them the
// ways a font-pack reader must survive: wrong signatures, sizes, methods,
// checksums and flags.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ZipItem {
  std::string name;
  std::vector<std::uint8_t> data;
  bool deflate = true;
  std::uint16_t flags = 0;
  std::optional<std::uint16_t> method;       // written instead of 0 or 8
  std::optional<std::uint32_t> crc;          // written instead of the real CRC-32
  std::optional<std::uint32_t> usize;        // uncompressed size field
  std::optional<std::uint32_t> csize;        // compressed size field
  bool bad_local_signature = false;
  bool bad_central_signature = false;
};

struct ZipSpec {
  std::vector<ZipItem> items;
  std::size_t comment_size = 0;  // bytes of comment after the end record
};

std::vector<std::uint8_t> make_zip(const ZipSpec& spec);

}  // namespace testsupport
