// libFuzzer target for the Photoshop reader: parsing, the layer tree, layer
// decoding with masks and clipping, the preview and the text-layer fields.
// Built for libFuzzer with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt); run by
// hand, e.g. build-fuzz/fuzz_psd -max_total_time=300 corpus/ seeds/
#include <cstddef>
#include <cstdint>
#include <vector>

#include "psd/layers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = psd::parse(std::vector<std::uint8_t>(data, data + size));
  if (!doc) return 0;
  const auto& p = *doc;
  // Real callers decode at most 6000 pixels on the long side; keep the fuzzer
  // at a few hundred so each input stays fast.
  double scale = std::min(1.0, 256.0 / double(std::max(p.width, p.height)));
  auto leaves = psd::visible_leaves(p);
  psd::LeafStream ls(p, scale);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    bool keep = i + 1 < leaves.size() && p.layers[leaves[i + 1].index].clipping;
    auto r = ls.decode(leaves[i].index, keep);
    if (!r) break;
  }
  (void)psd::preview(p, 64);
  for (const auto& l : p.layers) {
    if (!l.text) continue;
    auto fields = l.text->style_fields(double(p.height));
    (void)l.text->engine_box(double(p.width), double(p.height));
    (void)psdtext::infer_rot90(fields, std::pair{1.0, 2.0}, double(p.width), double(p.height));
  }
  return 0;
}
