// Template analysis: name tests and the roles the walk gives each layer.
#include <gtest/gtest.h>

#include "layouts/template_analysis.hpp"

namespace layouts {
namespace {

TEST(GroupBase, StripsCopiesNumbersAndSeparators) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Lower-casing reaches non-ASCII letters too, as "Ảnh bản sao" gives "ảnh". Stripping must not
  // empty a name: "copy", "123" and "ban sao" consist of nothing but what would be cut elsewhere,
  // so they come back whole. A plural stays plural.
  for (Case c : {Case{"Image copy 2", "image"}, Case{"image (3)", "image"}, Case{"Ảnh bản sao", "ảnh"},
                 Case{"image_01", "image"}, Case{"  Photo (2) ", "photo"}, Case{"copy", "copy"}, Case{"123", "123"},
                 Case{"Images copy 3", "images"}, Case{"text 1", "text"}, Case{"ban sao", "ban sao"}})
    EXPECT_EQ(group_base(c.in), c.out) << c.in;
  // The length is passed because a plain C string would end at the zero byte. The result shows
  // that the byte is dropped and the letters around it join up.
  EXPECT_EQ(group_base(std::string("im\0g", 4)), "img");
}

TEST(Edit1, OneSubstitutionInsertionOrDeletion) {
  struct Case {
    const char* a;
    const char* b;
    bool ok;
  };
  // Swapped neighbours cost two edits, so "imgae" fails. The "ảnh" and "anh" pair needs a
  // comparison by characters: in UTF-8 the first letter takes several bytes, and a comparison by
  // bytes would count more than one edit.
  for (Case c : {Case{"image", "image", true}, Case{"imagr", "image", true}, Case{"imge", "image", true},
                 Case{"images", "image", true}, Case{"imgae", "image", false}, Case{"ing", "image", false},
                 Case{"ảnh", "anh", true}, Case{"", "a", true}, Case{"", "ab", false}})
    EXPECT_EQ(edit1(c.a, c.b), c.ok) << c.a << " / " << c.b;
}

TEST(NameTests, ImageElementAndTextGroups) {
  struct Case {
    const char* name;
    bool img, elem, txt;
  };
  // A one-letter slip is forgiven in longer words such as "imagr" and "elemnts", but short words
  // are stricter: "ing" is one letter from "img" and "tex" one from "text", yet both are refused.
  // Each row also checks that the other two tests say no, so a name cannot fall into two kinds.
  for (Case c : {Case{"Images copy 3", true, false, false}, Case{"IMGS", true, false, false},
                 Case{"Photo (2)", true, false, false}, Case{"imagr", true, false, false},
                 Case{"ảnh", true, false, false}, Case{"imgae", false, false, false}, Case{"ing", false, false, false},
                 Case{"Trang trí", false, true, false}, Case{"hoa tiet 2", false, true, false},
                 Case{"elemnts", false, true, false}, Case{"decos", false, true, false},
                 Case{"text 1", false, false, true}, Case{"Chữ", false, false, true}, Case{"tex", false, false, false},
                 Case{"txets", false, false, false}, Case{"textt", false, false, true}})
  {
    EXPECT_EQ(is_img_group(c.name), c.img) << c.name;
    EXPECT_EQ(is_elem_group(c.name), c.elem) << c.name;
    EXPECT_EQ(is_txt_group(c.name), c.txt) << c.name;
  }
}

TEST(NameTests, ImageLayerNames) {
  for (const char* n : {"image", "Photo bg", "ảnh nền", "IMG copy", "anh nen", "photo background"})
    EXPECT_TRUE(is_img_layer_name(n)) << n;
  // Layer names are held tighter than group names: "imagr" passes as a group name above but not
  // here, and a word such as "frame" after "photo" rules the layer out.
  for (const char* n : {"images", "imagr", "photo frame", "my photo"}) EXPECT_FALSE(is_img_layer_name(n)) << n;
}

TEST(NameTests, PlaceholderNameFilter) {
  for (const char* n : {"Background copy", "bg copy 2", "Layer 1", "Rectangle"}) EXPECT_TRUE(placeholder_name_ok(n)) << n;
  // The bare word is refused while its numbered copy passes: "bg copy 2" is accepted, but "bg copy
  // x" does not end in a copy number and "BG" has no copy suffix.
  for (const char* n : {"Background", "bg copy x", "Deco 1", "Logo", "frame line top", "BG"})
    EXPECT_FALSE(placeholder_name_ok(n)) << n;
}

// A document built from a nested description, written in file order the
// way a layered document stores it: a group is its end marker, its
// children, then its own record carrying the name.
struct N {
  std::string name;
  bool group = false;
  bool text = false;
  bool clip = false;
  bool hidden = false;
  // A vector of the type still being defined is allowed since C++17; the nesting of groups rests
  // on it.
  std::vector<N> kids;
};
N leaf(std::string name, bool text = false, bool clip = false, bool hidden = false) {
  return N{std::move(name), false, text, clip, hidden, {}};
}
N group(std::string name, std::vector<N> kids, bool hidden = false) {
  return N{std::move(name), true, false, false, hidden, std::move(kids)};
}

// Holds one description in two forms that share record numbers: the flat list in file order and
// the tree whose nodes point into it. For leaf a, group g with b and c, then leaf d, the records
// are a 0, end marker 1, b 2, c 3, g 4, d 5, and the visible leaves are 0, 2, 3, 5.
struct Doc {
  std::vector<LayerInfo> layers;
  std::vector<TreeNode> root;
  std::vector<std::size_t> leaves;
  // Only leaves are entered, and a repeated name keeps the last record, so a leaf that a test
  // looks up needs a name of its own.
  std::map<std::string, std::size_t> index;  // layer name -> record

  explicit Doc(const std::vector<N>& top) {
    root = add(top, false);
  }
  std::vector<TreeNode> add(const std::vector<N>& ns, bool under_hidden) {
    std::vector<TreeNode> out;
    for (const N& n : ns) {
      if (n.group) {
        LayerInfo marker;
        marker.section = 3;
        marker.name = "</Layer group>";
        layers.push_back(marker);
        TreeNode g;
        g.is_group = true;
        // The hidden state is handed down, so a visible leaf inside a hidden group is left out at
        // any depth. The recursion has to run between the two pushes, since it appends the
        // children's records.
        g.children = add(n.kids, under_hidden || n.hidden);
        LayerInfo rec;
        rec.name = n.name;
        rec.section = 1;
        rec.hidden = n.hidden;
        // Taken after the children are added; read any earlier it would point at one of them or at
        // the marker instead of the group's own record.
        g.index = layers.size();
        layers.push_back(rec);
        out.push_back(std::move(g));
      } else {
        LayerInfo l;
        l.name = n.name;
        l.is_text = n.text;
        l.clipping = n.clip;
        l.hidden = n.hidden;
        l.right = l.bottom = 10;
        TreeNode t;
        t.index = layers.size();
        index[n.name] = t.index;
        // A hidden leaf keeps its record and tree node and is missing only from this list, so the
        // walk still meets it in the tree.
        if (!n.hidden && !under_hidden) leaves.push_back(t.index);
        layers.push_back(l);
        out.push_back(t);
      }
    }
    return out;
  }
};

// The document must be declared before the walk: members are built in declaration order, and the
// walk's constructor is given the document's layers and leaves.
struct Analysed {
  Doc doc;
  Walk w;
  explicit Analysed(const std::vector<N>& top) : doc(top), w(doc.layers, doc.leaves) { w.run(doc.root); }
  // Goes from name to record number, then to leaf number, then to role. A misspelt name throws
  // from the map lookup instead of quietly adding an entry.
  LeafRole role(const std::string& name) const { return w.roles.at(w.leaf_of.at(doc.index.at(name))); }
};

TEST(Walk, PhotoGroupsTextsElementsAndArt) {
  // Slots, elements and texts are numbered separately. The two frames take slots 0 and 1, the
  // clipped shade takes none, and the single layer "image" becomes slot 2, which makes three photo
  // groups. The inner group "leaves" counts as one element, so both of its leaves share number 1.
  Analysed a({leaf("paper"),
              group("Image copy 2", {leaf("frame 1"), leaf("frame 2"), leaf("shade", false, true)}),
              group("Trang trí", {leaf("flower"), group("leaves", {leaf("leaf a"), leaf("leaf b")})}),
              group("text", {leaf("title", true), leaf("line")}), leaf("image"), leaf("caption", true)});
  EXPECT_EQ(a.role("paper").role, Role::Art);
  EXPECT_EQ(a.role("frame 1"), (LeafRole{Role::Slot, 0}));
  EXPECT_EQ(a.role("frame 2"), (LeafRole{Role::Slot, 1}));
  EXPECT_EQ(a.role("shade").role, Role::SlotOverlay);
  EXPECT_EQ(a.role("flower"), (LeafRole{Role::Element, 0}));
  EXPECT_EQ(a.role("leaf a"), (LeafRole{Role::Element, 1}));
  EXPECT_EQ(a.role("leaf b"), (LeafRole{Role::Element, 1}));
  EXPECT_EQ(a.w.element_named, (std::vector<bool>{true, true}));
  EXPECT_EQ(a.role("title"), (LeafRole{Role::Text, 0}));
  EXPECT_EQ(a.role("line").role, Role::Art);
  EXPECT_EQ(a.role("image"), (LeafRole{Role::Slot, 2}));  // an image layer name at plain level
  EXPECT_EQ(a.role("caption"), (LeafRole{Role::Text, 1}));
  EXPECT_EQ(a.w.photo_groups.size(), 3u);
}

TEST(Walk, GroupInsideImageGroupIsOnePhotoGroup) {
  // The inner group is one frame made of three leaves, and even its text leaf counts as part of
  // the slot, unlike a text placed directly in the image group.
  Analysed a({group("images", {group("heart", {leaf("left half"), leaf("right half"), leaf("word", true)})})});
  EXPECT_EQ(a.w.photo_groups.size(), 1u);
  EXPECT_EQ(a.w.photo_groups[0].size(), 3u);
  EXPECT_EQ(a.role("word").role, Role::Slot);
}

TEST(Walk, TextInImageGroupIsArtWhenATextGroupExists) {
  Analysed with({group("image", {leaf("frame"), leaf("label", true)}), group("chữ", {leaf("t", true)})});
  EXPECT_EQ(with.role("label").role, Role::Art);
  Analysed without({group("image", {leaf("frame"), leaf("label", true)})});
  EXPECT_EQ(without.role("label").role, Role::Text);
}

TEST(Walk, SpotModeTakesOnlySpotNodes) {
  // One spot name switches off the ordinary image names, so "frame a" and "image" fall back to
  // art. A spot group is one slot however many leaves it holds: x and y share slot 0, and the leaf
  // "spot 2" is slot 1.
  Analysed a({group("image", {leaf("frame a")}), leaf("image"), group("Spot 1", {leaf("x"), leaf("y")}),
              leaf("spot 2")});
  EXPECT_TRUE(a.w.spot_mode);
  EXPECT_EQ(a.role("frame a").role, Role::Art);
  EXPECT_EQ(a.role("image").role, Role::Art);
  EXPECT_EQ(a.role("x"), (LeafRole{Role::Slot, 0}));
  EXPECT_EQ(a.role("y"), (LeafRole{Role::Slot, 0}));
  EXPECT_EQ(a.role("spot 2"), (LeafRole{Role::Slot, 1}));
}

TEST(Walk, HiddenGroupsContributeNothing) {
  // The last group is visible but its only leaf is hidden, so it must not leave an empty photo
  // group behind; the one counted comes from "f".
  Analysed a({group("spot", {leaf("s")}, true), group("text", {leaf("t1", true)}, true), group("image", {leaf("f")}),
              group("image", {leaf("g", false, false, true)})});
  EXPECT_FALSE(a.w.spot_mode);
  EXPECT_FALSE(a.w.has_text_group);
  EXPECT_EQ(a.w.photo_groups.size(), 1u);
  EXPECT_EQ(a.role("f").role, Role::Slot);
}

TEST(Walk, ClippingFollowsTheBase) {
  // Several clipped layers in a row share one base: gold and glow both join "title", giving text 0
  // three leaves.
  Analysed a({leaf("title", true), leaf("gold", false, true), leaf("glow", false, true),
              group("image", {leaf("frame")}), leaf("tint", false, true),
              group("deco", {leaf("petal")}), leaf("petal shade", false, true)});
  EXPECT_EQ(a.role("gold"), (LeafRole{Role::Text, 0}));
  EXPECT_EQ(a.role("glow"), (LeafRole{Role::Text, 0}));
  EXPECT_EQ(a.w.texts[0].size(), 3u);
  // Directly above a group record: the base search stops at the boundary.
  EXPECT_EQ(a.role("tint").role, Role::Art);
  EXPECT_EQ(a.role("petal shade").role, Role::Art);
}

TEST(Walk, ClippedLayerMovesFromItsElementToTheBase) {
  // Inside an element group a clipped child follows the frame below it.
  Analysed a({group("element", {leaf("flower"), leaf("overlay", false, true)}),
              group("image", {leaf("frame"), leaf("shine", false, true)})});
  EXPECT_EQ(a.w.element_groups.size(), 2u);
  EXPECT_EQ(a.role("overlay"), (LeafRole{Role::Element, 0}));
  // These are leaf numbers, not record numbers; flower and overlay are records 1 and 2. The group
  // that overlay leaves stays in the list, empty, so the numbers of other elements do not shift.
  EXPECT_EQ(a.w.element_groups[0], (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(a.w.element_groups[1].empty());
  EXPECT_EQ(a.role("shine").role, Role::SlotOverlay);
}

TEST(Walk, TopIndexesOfRootChildren) {
  Analysed a({leaf("a"), group("g", {leaf("b"), leaf("c")}), leaf("d")});
  auto top = top_indexes(a.doc.root, a.w);
  // One entry per visible leaf, giving the position of the root child that holds it: b and c both
  // lie in "g", the second child, hence 1 twice.
  EXPECT_EQ(top, (std::vector<std::size_t>{0, 1, 1, 2}));
}

}  // namespace
}  // namespace layouts
