// libFuzzer target for the font-name reader: FreeType's parse of face 0,
// the naming-table lookup with its UTF-16BE decoding, and the coverage test
// over the Unicode subtables. Built for libFuzzer with -DVELMAR_FUZZ=ON and clang
// (see CMakeLists.txt); run by hand, e.g.
//   build-fuzz/fuzz_font_names -max_total_time=300 corpus/ seeds/
// (bench_font_scan --seeds DIR writes small fonts to start from).
#include <cstddef>
#include <cstdint>

#include "fonts/face.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  (void)fonts::utf16be_to_utf8(bytes);
  auto face = fonts::Face::from_bytes(bytes);
  if (!face) return 0;
  for (unsigned id : {fonts::kFamilyName, fonts::kSubfamilyName, fonts::kPostScriptName}) (void)face->name(id);
  (void)face->maps_all(fonts::kVietnamese);
  return 0;
}
