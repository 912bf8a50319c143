// libFuzzer target for the font-pack ZIP reader: the end record search, the
// central-directory walk, local headers, stored and deflate entries and
// every size cap. Built for libFuzzer with -DVELMAR_FUZZ=ON and clang (see
// CMakeLists.txt); run by hand, e.g.
//   build-fuzz/fuzz_zip -max_total_time=300 corpus/ seeds/
// (bench_font_scan --seeds DIR writes small archives to start from).
#include <cstddef>
#include <cstdint>

#include "sharefonts/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = sharefonts::zip_fonts(std::span<const std::uint8_t>(data, size));
  std::size_t total = 0;
  for (const auto& e : entries) total += e.data.size() + e.name.size();
  if (entries.size() > sharefonts::kZipMaxEntries || total > sharefonts::kZipMaxTotal + 24 * 65536) __builtin_trap();
  return 0;
}
