// libFuzzer target for the typography preset reader: any text as a folder's
// `typos.json`, with file tests that accept every second path, so that
// both the present and the missing image roads run.
// Built for libFuzzer with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt); run by
// hand, e.g. build-fuzz/fuzz_typos -max_total_time=300 corpus/
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "typos/typos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t calls = 0;
  auto every_second = [&](const std::filesystem::path&) { return (calls++ & 1) == 0; };
  std::vector<typos::TypoItem> out;
  typos::typo_items("C", "/nonexistent-fuzz-folder", text, every_second, every_second, out);
  for (const auto& t : out) (void)nlohmann::ordered_json(t).dump();
  return 0;
}
