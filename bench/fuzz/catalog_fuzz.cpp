// libFuzzer target for the store catalogue reader: any text as a kind's
// catalogue, its in-memory index by item key and by file, and the writer,
// whose output must read back (the store keeps what it wrote and reads it
// at the next start).
// Built with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt) for long
// runs by hand, e.g. build-fuzz/fuzz_catalog -max_total_time=300
// corpus/ bench/fuzz/corpus/catalog/; ./test replays the corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kho/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto c = kho::read_catalog(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!c) return 0;
  auto written = kho::write_catalog(*c);
  auto loaded = kho::Loaded::make(std::move(*c));
  for (const auto& item : loaded->catalog().items) {
    if (!loaded->item(kho::item_key(item))) __builtin_trap();
    for (const auto& f : item.files) (void)loaded->owner(f.path);
  }
  if (written && !kho::read_catalog(*written)) __builtin_trap();
  return 0;
}
