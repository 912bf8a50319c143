// libFuzzer target for the pack manifest reader: any text read by the
// version 1 and version 2 rules, and every manifest read checked by the
// relative-path rule, as both sync roads do before they join a path.
// Built with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt) for long
// runs by hand, e.g. build-fuzz/fuzz_manifest -max_total_time=300
// corpus/ bench/fuzz/corpus/manifest/; ./test replays the corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "packsync/packsync.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto read : {packsync::read_manifest_v1, packsync::read_manifest_v2}) {
    auto m = read(text);
    if (!m) continue;
    bool safe = packsync::manifest_paths_safe(*m);
    // A manifest judged safe names no path that the rule refuses.
    if (safe)
      for (const auto& f : m->files)
        if (!packsync::safe_rel(f.path)) __builtin_trap();
  }
  return 0;
}
