// libFuzzer target for the progressive JPEG reader that reads a picture at
// an eighth from its DC scans: markers, Huffman tables, restart intervals,
// successive-approximation refinement and the colour planes.
// Built for libFuzzer with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt); run by
// hand, e.g. build-fuzz/fuzz_jpeg_dc -max_total_time=300 /tmp/jpeg-corpus bench/fuzz/corpus/jpeg_dc
#include <cstddef>
#include <cstdint>
#include <vector>

#include "preview/dcscan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  preview::DcReader reader(data, size);
  // Real photos reach 100 MP; a few MP keep each input fast.
  if (reader.header(std::uint64_t(1) << 22) != preview::DcStatus::Ok) return 0;
  (void)reader.memory();
  std::vector<std::uint8_t> rgb;
  std::uint32_t w = 0, h = 0;
  if (reader.read_eighth(rgb, w, h) == preview::DcStatus::Ok && rgb.size() != std::size_t(w) * h * 3) __builtin_trap();
  return 0;
}
