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

#include "layouts/template_analysis.hpp"
#include "psd/layers.hpp"

namespace layouts {

inline constexpr const char* kNoSlots =
    "PSD chưa có nhóm ẢNH (image) — không có ô ảnh nào. Hãy đặt các khung ảnh vào nhóm \"image\".";

// Called before every step of a build that creates, writes or moves a file,
// with the step's name ("mkdir", "tmp-text", "tmp-element", "mask",
// "element", "bg", "fg", "text-fg", "text-bg", "thumb", "json",
// "commit:<final file name>"). A returned text fails that step as if the
// system had answered it. Tests use it to prove that a failure at any step
// leaves the previous layout whole.
using FaultHook = std::function<std::optional<std::string>(std::string_view step)>;

// Builds the layout `id` in `out_dir` from the template at `psd_path`;
// answers the number of photo slots written.
std::expected<std::uint64_t, std::string> build_layout(const std::string& psd_path, const std::string& out_dir,
                                                       const std::string& id, const FaultHook& fault = {});
// Body of `import_psd_layout`: build_layout without a fault hook.
std::expected<std::uint64_t, std::string> import_psd_layout(const std::string& psd_path, const std::string& out_dir,
                                                            const std::string& id);

// What the analysis needs of the reader's records.
std::vector<LayerInfo> layer_infos(const psd::Psd& doc);
std::vector<TreeNode> tree_of(const psd::Nodes& nodes);

}  // namespace layouts
