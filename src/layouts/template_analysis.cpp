/*
 * Sorts a template's layers into photo slots, slot overlays, texts, elements and plain art,
 * judging by layer names, group nesting and clipping flags. Name tests reduce a name to a base
 * form before comparing it with short word lists that tolerate small typos. `Walk::run` scans the
 * tree for two mode flags, hands out roles from the top down, then lets clipped layers follow the
 * layer they clip to. Roles and group lists hold positions in the leaf list, not layer indexes;
 * `leaf_of` translates between the two.
 */
#include "layouts/template_analysis.hpp"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace layouts {

namespace {

// Works on code points, so a multi-byte space is removed whole. An all-space string comes back
// empty.
std::u32string trim32(std::u32string s) {
  auto ws = [](char32_t c) { return base::is_unicode_space(c); };
  while (!s.empty() && ws(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && ws(s[i])) ++i;
  return s.substr(i);
}

bool ends_with(const std::string& s, std::string_view suf) {
  return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0;
}

// The separators are ASCII, so popping single bytes cannot split a UTF-8 character.
void strip_seps(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '-' || s.back() == '.' || s.back() == '_')) s.pop_back();
}

std::size_t chars(std::string_view s) { return base::utf8_to_u32(s).size(); }

template <std::size_t N>
bool in(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Tries the exact list, then the exact list without a plural "s", then one-edit matches. The
// length floor counts characters, not bytes: "ảnh" is 3 characters though it takes more bytes. It
// keeps short names out of the fuzzy test, where one edit changes too much.
template <std::size_t N, std::size_t M>
bool name_test(std::string_view raw, const std::array<std::string_view, N>& exact,
               const std::array<std::string_view, M>& fuzzy, std::size_t min_chars) {
  std::string b = group_base(raw);
  if (in(b, exact)) return true;
  if (b.size() > 1 && b.back() == 's' && in(std::string_view(b).substr(0, b.size() - 1), exact)) return true;
  if (chars(b) < min_chars) return false;
  for (std::string_view f : fuzzy)
    if (edit1(b, f)) return true;
  return false;
}

bool contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

}  // namespace

// Maps each code point to exactly one other, so accented Vietnamese capitals fold too and the
// character count stays the same, though the byte length may not.
std::string lower(std::string_view s) {
  std::u32string u = base::utf8_to_u32(s);
  for (char32_t& c : u) c = char32_t(u_tolower(UChar32(c)));
  return base::to_utf8(u);
}

// Reduces a name to its stem by removing NULs, outer spaces, case, trailing numbers and copy
// suffixes. "Image copy 2" loses "2", then the space, then "copy", and ends as "image"; "img (12)"
// ends as "img".
std::string group_base(std::string_view name) {
  std::string raw;
  for (char c : name)
    if (c != '\0') raw.push_back(c);
  std::string s = lower(base::to_utf8(trim32(base::utf8_to_u32(raw))));
  // Suffixes can stack: "img copy 2 copy 3" becomes "img copy 2" in the first pass and "img" in
  // the second. The loop ends early once a pass changes nothing.
  for (int pass = 0; pass < 4; ++pass) {
    std::string before = s;
    if (!s.empty() && s.back() == ')') s.pop_back();
    while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.pop_back();
    if (!s.empty() && s.back() == '(') s.pop_back();
    strip_seps(s);
    if (s.size() >= 4) {
      for (std::string_view suf : {std::string_view("copy"), std::string_view("ban sao"), std::string_view("bản sao")})
        if (ends_with(s, suf)) {
          s.erase(s.size() - suf.size());
          break;
        }
    }
    strip_seps(s);
    s = base::to_utf8(trim32(base::utf8_to_u32(s)));
    // A name made only of suffix parts, such as "12" or "copy 2", is restored to its form before
    // this pass, so a non-blank name never yields an empty base.
    if (s.empty()) {
      s = before;
      break;
    }
    if (s == before) break;
  }
  return s;
}

// True when the strings are equal or differ by one substituted, inserted or removed character. Two
// swapped letters count as two edits, which is why "iamge" stands in the exact list of
// `is_img_group`.
bool edit1(std::string_view a8, std::string_view b8) {
  std::u32string a = base::utf8_to_u32(a8), b = base::utf8_to_u32(b8);
  std::size_t la = a.size(), lb = b.size();
  if ((la > lb ? la - lb : lb - la) >= 2) return false;
  std::size_t i = 0;
  while (i < la && i < lb && a[i] == b[i]) ++i;
  if (i == la && i == lb) return true;
  // `i + 1` can pass the end when one string is a prefix of the other; `substr` would throw there,
  // so the tail is taken as empty.
  auto tail = [](const std::u32string& s, std::size_t k) { return k <= s.size() ? s.substr(k) : std::u32string(); };
  // After the common prefix, in order: one character replaced, one extra in `b`, one extra in `a`.
  // "imge" against "image" stops at i = 2 and matches by the second test, "ge" == "ge".
  return tail(a, i + 1) == tail(b, i + 1) || tail(a, i) == tail(b, i + 1) || tail(a, i + 1) == tail(b, i);
}

bool is_img_group(std::string_view name) {
  static constexpr std::array<std::string_view, 12> exact = {"img",   "anh",   "imge",  "imgs",   "image",  "imges",
                                                             "iamge", "igame", "photo", "ảnh", "images", "photos"};
  static constexpr std::array<std::string_view, 2> fuzzy = {"image", "images"};
  return name_test(name, exact, fuzzy, 4);
}

bool is_elem_group(std::string_view name) {
  static constexpr std::array<std::string_view, 12> exact = {
      "deco",     "decor",    "element",   "sticker",  "hoatiet",      "elements",
      "stickers", "hoa tiet", "trang trí", "trangtri", "hoạ tiết", "họa tiết"};
  static constexpr std::array<std::string_view, 2> fuzzy = {"element", "elements"};
  return name_test(name, exact, fuzzy, 6);
}

bool is_txt_group(std::string_view name) {
  static constexpr std::array<std::string_view, 6> exact = {"chu", "text", "type", "typo", "texts", "chữ"};
  static constexpr std::array<std::string_view, 2> fuzzy = {"text", "texts"};
  return name_test(name, exact, fuzzy, 4);
}

// The stem must be a head word alone or followed by a background word: "Photo 3" and "image bg"
// pass, "imagery" does not. Unlike the group test, this accepts neither plurals nor typos.
bool is_img_layer_name(std::string_view name) {
  std::string b = group_base(name);
  for (std::string_view head : {"image", "img", "photo", "ảnh", "anh"}) {
    if (b.compare(0, head.size(), head) != 0) continue;
    std::string_view rest = std::string_view(b).substr(head.size());
    if (rest.empty() || rest == " nền" || rest == " nen" || rest == " bg" || rest == " background") return true;
  }
  return false;
}

// Uses `lower` rather than `group_base` because the copy suffix matters here: "background copy"
// and "bg copy 2" pass, while plain "background" is refused by the word list below.
bool placeholder_name_ok(std::string_view name) {
  std::string l = lower(name);
  for (std::string_view head : {std::string_view("background copy"), std::string_view("bg copy")}) {
    if (l.compare(0, head.size(), head) != 0) continue;
    std::string_view rest = std::string_view(l).substr(head.size());
    if (rest.empty()) return true;
    if (rest.size() >= 2 && rest[0] == ' ' &&
        std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  for (std::string_view bad : {"background", "bg", "deco", "logo", "frame line"})
    if (contains(l, bad)) return false;
  return true;
}

// ---------------------------------------------------------------- walk

Walk::Walk(const std::vector<LayerInfo>& ls, const std::vector<std::size_t>& leaves) : layers(ls), leaf_index(leaves) {
  // Maps a layer index to its position in `leaves`; `roles` runs parallel to that list.
  for (std::size_t p = 0; p < leaves.size(); ++p) leaf_of.emplace(leaves[p], p);
  roles.assign(leaves.size(), LeafRole{});
}

bool any_spot(const std::vector<TreeNode>& nodes, const std::vector<LayerInfo>& layers,
              const std::map<std::size_t, std::size_t>& leaf_of) {
  for (const TreeNode& n : nodes) {
    const LayerInfo& l = layers[n.index];
    if (n.is_group) {
      // A hidden group hides its whole subtree, so a "spot" name inside it does not switch the
      // mode.
      if (l.hidden) continue;
      if (contains(lower(l.name), "spot")) return true;
      if (any_spot(n.children, layers, leaf_of)) return true;
    } else if (leaf_of.contains(n.index) && contains(lower(l.name), "spot")) {
      return true;
    }
  }
  return false;
}

bool any_text_group(const std::vector<TreeNode>& nodes, const std::vector<LayerInfo>& layers) {
  for (const TreeNode& n : nodes) {
    if (!n.is_group || layers[n.index].hidden) continue;
    if (is_txt_group(layers[n.index].name)) return true;
    if (any_text_group(n.children, layers)) return true;
  }
  return false;
}

// Returns leaf positions in tree order. A hidden group contributes nothing, and layers absent from
// `leaf_of` are dropped; a leaf node yields at most itself.
std::vector<std::size_t> Walk::leaves_under(const TreeNode& n) const {
  std::vector<std::size_t> out;
  auto rec = [&](auto&& self, const TreeNode& t) -> void {
    if (t.is_group) {
      if (layers[t.index].hidden) return;
      for (const TreeNode& c : t.children) self(self, c);
    } else if (auto it = leaf_of.find(t.index); it != leaf_of.end()) {
      out.push_back(it->second);
    }
  };
  rec(rec, n);
  return out;
}

// Filtering out leaves that already have a role keeps one leaf from being claimed by two groups.
std::vector<std::size_t> Walk::free_leaves(const TreeNode& n) const {
  std::vector<std::size_t> out;
  for (std::size_t p : leaves_under(n))
    if (roles[p].role == Role::Unassigned) out.push_back(p);
  return out;
}

// The group number is the index in `photo_groups`, so it must be read before the push; the other
// `new_` methods do the same with their lists.
void Walk::new_photo_group(const std::vector<std::size_t>& ps) {
  std::size_t g = photo_groups.size();
  photo_groups.push_back(ps);
  for (std::size_t p : ps) roles[p] = {Role::Slot, g};
}

// The text layer is the first member of its entry; `clipping_rule` appends clipped layers after
// it.
void Walk::new_text(std::size_t p) {
  std::size_t t = texts.size();
  texts.push_back({p});
  roles[p] = {Role::Text, t};
}

// `element_groups` and `element_named` share one index and must grow together.
void Walk::new_element(const std::vector<std::size_t>& ps, bool named) {
  std::size_t e = element_groups.size();
  element_groups.push_back(ps);
  element_named.push_back(named);
  for (std::size_t p : ps) roles[p] = {Role::Element, e};
}

// `ctx` tells which kind of named group encloses these nodes. The first matching rule wins, so the
// order of the tests below matters.
void Walk::walk(const std::vector<TreeNode>& nodes, Ctx ctx) {
  for (const TreeNode& n : nodes) {
    const LayerInfo& l = layers[n.index];
    if (l.hidden) continue;
    if (!n.is_group && !leaf_of.contains(n.index)) continue;
    // In spot mode a "spot" node takes all free leaves beneath it as one photo group, whatever
    // their kind, and outranks every other group name.
    if (spot_mode && contains(lower(l.name), "spot")) {
      auto fl = free_leaves(n);
      if (!fl.empty()) new_photo_group(fl);
      continue;
    }
    if (!n.is_group) {
      std::size_t p = leaf_of.at(n.index);
      if (roles[p].role != Role::Unassigned) continue;
      // Inside an image group, each unclipped pixel layer is a slot of its own and a clipped one
      // only decorates a slot. Spot mode turns this off, since slots then come from "spot" names
      // alone.
      if (ctx == Ctx::Image && !spot_mode) {
        if (!l.is_text) {
          if (!l.clipping)
            new_photo_group({p});
          else
            roles[p] = {Role::SlotOverlay, 0};
        } else if (has_text_group) {
          // With a dedicated text group elsewhere in the template, text inside an image group is
          // treated as artwork instead of an editable entry.
          roles[p] = {Role::Art, 0};
        } else {
          new_text(p);
        }
      } else if (l.is_text) {
        new_text(p);
      } else if (ctx == Ctx::Plain && !l.clipping && !spot_mode && is_img_layer_name(l.name)) {
        // A loose layer outside image and text groups can still be a slot by its name alone.
        new_photo_group({p});
      } else {
        roles[p] = {Role::Art, 0};
      }
      continue;
    }
    // A subgroup of an image group is one slot: layer A beside a group of B and C gives the photo
    // groups {A} and {B, C}.
    if (ctx == Ctx::Image && !spot_mode) {
      auto fl = free_leaves(n);
      if (!fl.empty()) new_photo_group(fl);
      continue;
    }
    if (is_img_group(l.name)) {
      walk(n.children, Ctx::Image);
    } else if (is_elem_group(l.name)) {
      // Each direct child becomes one element with everything under it, text included; the
      // children are not walked any further.
      for (const TreeNode& c : n.children) {
        auto fl = free_leaves(c);
        if (!fl.empty()) new_element(fl, true);
      }
    } else if (is_txt_group(l.name)) {
      walk(n.children, Ctx::Text);
    } else {
      // An unrecognised group is transparent: its children keep the surrounding context.
      walk(n.children, ctx);
    }
  }
}

// Runs after `walk`, because it copies the role of the base layer. A base is never clipped itself,
// so its role does not change during this loop.
void Walk::clipping_rule() {
  for (std::size_t p = 0; p < roles.size(); ++p) {
    std::size_t idx = leaf_index[p];
    if (!layers[idx].clipping || roles[p].role == Role::Text || idx == 0) continue;
    std::optional<std::size_t> base;
    // Searches toward lower indexes for the nearest unclipped layer. With layer 5 unclipped and 6
    // and 7 clipped, both resolve to 5.
    for (std::size_t j = idx; j-- > 0;) {
      // A nonzero section ends the search, so no base is taken from beyond that record.
      if (layers[j].section != 0) break;
      if (layers[j].clipping) continue;
      base = j;
      break;
    }
    if (!base) continue;
    auto it = leaf_of.find(*base);
    if (it == leaf_of.end()) continue;
    LeafRole br = roles[it->second];
    if (br == roles[p]) continue;
    if (roles[p].role == Role::Element) {
      // The leaf leaves its old element before joining another. The group may end up empty but is
      // not removed, since that would shift the indexes stored in `roles`.
      auto& g = element_groups[roles[p].group];
      g.erase(std::remove(g.begin(), g.end(), p), g.end());
    }
    switch (br.role) {
      case Role::Slot:
      case Role::SlotOverlay:
        roles[p] = {Role::SlotOverlay, 0};
        break;
      case Role::Text:
        texts[br.group].push_back(p);
        roles[p] = br;
        break;
      case Role::Element:
        element_groups[br.group].push_back(p);
        roles[p] = br;
        break;
      default:
        roles[p] = {Role::Art, 0};
    }
  }
  // Leaves the walk never reached, such as those in hidden groups, fall back to art, so no role
  // stays unassigned.
  for (LeafRole& r : roles)
    if (r.role == Role::Unassigned) r = {Role::Art, 0};
}

// Both flags must be set before `walk`, which reads them at every level.
void Walk::run(const std::vector<TreeNode>& root) {
  spot_mode = any_spot(root, layers, leaf_of);
  has_text_group = any_text_group(root, layers);
  walk(root, Ctx::Plain);
  clipping_rule();
}

// Gives each leaf the index of the root entry containing it: for a root of group {A, B} and leaf
// C, the result is 0, 0, 1. Hidden groups are descended into as well, and a leaf not found in the
// tree keeps 0.
std::vector<std::size_t> top_indexes(const std::vector<TreeNode>& root, const Walk& w) {
  std::vector<std::size_t> top(w.roles.size(), 0);
  auto rec = [&](auto&& self, const TreeNode& t, std::size_t i) -> void {
    if (t.is_group) {
      for (const TreeNode& c : t.children) self(self, c, i);
    } else if (auto it = w.leaf_of.find(t.index); it != w.leaf_of.end()) {
      top[it->second] = i;
    }
  };
  for (std::size_t i = 0; i < root.size(); ++i) rec(rec, root[i], i);
  return top;
}

}  // namespace layouts
