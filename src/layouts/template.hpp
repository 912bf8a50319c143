#pragma once
// Template conversion: a Photoshop template becomes a layout file with its
// images (photo slots with boxes, rotation and masks, background and
// foreground art, elements and text entries), written by `build_layout`.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/commit.hpp"
#include "layouts/template_analysis.hpp"
#include "psd/layers.hpp"

namespace layouts {

inline constexpr const char* kNoSlots =
    "PSD chưa có nhóm ẢNH (image) — không có ô ảnh nào. Hãy đặt các khung ảnh vào nhóm \"image\".";

// Builds the layout `id` in `out_dir` from the template at `psd_path`;
// answers the number of photo slots written. The new files replace the
// previous layout through commit_layout: a build that fails, or is killed,
// leaves the previous layout whole (a killed one once recovered, which the
// next build of the layout does first). `fault` is called before each
// step (see FaultHook).
std::expected<std::uint64_t, std::string> build_layout(const std::string& psd_path, const std::string& out_dir,
                                                       const std::string& id, const FaultHook& fault = {});
// Body of `import_psd_layout`: build_layout without a fault hook.
std::expected<std::uint64_t, std::string> import_psd_layout(const std::string& psd_path, const std::string& out_dir,
                                                            const std::string& id);

// What the analysis needs of the reader's records.
std::vector<LayerInfo> layer_infos(const psd::Psd& doc);
std::vector<TreeNode> tree_of(const psd::Nodes& nodes);

}  // namespace layouts
