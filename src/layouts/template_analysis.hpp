#pragma once
// Template analysis: what each visible layer of a template is (part of a
// photo frame, a text, a separate decoration or art), decided from the group
// tree, the layer and group names and clipping, before any pixel is read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layouts {

// What the analysis needs of one layer record.
struct LayerInfo {
  std::string name;
  bool is_text = false;
  bool clipping = false;
  bool hidden = false;
  std::uint32_t section = 0;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  bool is_placed = false;
};

// One entry of the group tree (file order, bottom-most first). A group's
// index is its own closing record.
struct TreeNode {
  bool is_group = false;
  std::size_t index = 0;
  std::vector<TreeNode> children;
};

// Name tests. Names are compared after `group_base`.
std::string lower(std::string_view s);
std::string group_base(std::string_view name);
bool edit1(std::string_view a, std::string_view b);
bool is_img_group(std::string_view name);
bool is_elem_group(std::string_view name);
bool is_txt_group(std::string_view name);
bool is_img_layer_name(std::string_view name);
// The name filter of layers promoted as photo placeholders.
bool placeholder_name_ok(std::string_view name);

enum class Role { Unassigned, Slot, SlotOverlay, Text, Element, Art, Background };

struct LeafRole {
  Role role = Role::Unassigned;
  std::size_t group = 0;  // photo group, text or element group index
  bool operator==(const LeafRole&) const = default;
};

struct Walk {
  const std::vector<LayerInfo>& layers;
  std::map<std::size_t, std::size_t> leaf_of;  // record index -> leaf position
  std::vector<std::size_t> leaf_index;         // leaf position -> record index
  std::vector<LeafRole> roles;
  std::vector<std::vector<std::size_t>> photo_groups, texts, element_groups;
  std::vector<bool> element_named;
  bool spot_mode = false;
  bool has_text_group = false;

  enum class Ctx { Plain, Image, Text };

  // `leaves`: record indexes of the visible leaves, in file order.
  Walk(const std::vector<LayerInfo>& layers, const std::vector<std::size_t>& leaves);

  // Walks the whole tree, applies the clipping rule and turns every leaf
  // left unassigned into art.
  void run(const std::vector<TreeNode>& root);

  std::vector<std::size_t> leaves_under(const TreeNode& n) const;
  std::vector<std::size_t> free_leaves(const TreeNode& n) const;
  void walk(const std::vector<TreeNode>& nodes, Ctx ctx);
  void new_photo_group(const std::vector<std::size_t>& ps);
  void new_text(std::size_t p);
  void new_element(const std::vector<std::size_t>& ps, bool named);
  void clipping_rule();

  const LayerInfo& layer_at(std::size_t p) const { return layers[leaf_index[p]]; }
};

bool any_spot(const std::vector<TreeNode>& nodes, const std::vector<LayerInfo>& layers,
              const std::map<std::size_t, std::size_t>& leaf_of);
bool any_text_group(const std::vector<TreeNode>& nodes, const std::vector<LayerInfo>& layers);

// For every leaf position, the index of the root child that holds it.
std::vector<std::size_t> top_indexes(const std::vector<TreeNode>& root, const Walk& w);

}  // namespace layouts
