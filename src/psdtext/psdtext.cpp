/*
 * Turns the type data of a Photoshop text layer into JSON style fields and a box in fractions of
 * the document size. `parse_tysh` walks the binary descriptors with a `Cur`, which builds a `DVal`
 * tree, and hands the raw engine bytes inside it to `Eng`, which builds a separate `EVal` tree
 * from a text grammar. `TextData` keeps the transform, text, boxes and engine tree, and
 * `style_fields` and `engine_box` derive their results from these. The `StyleRuns` used on the way
 * hold pointers into the `EVal` tree, so that tree must outlive them and stay unchanged. Damaged
 * input ends in an empty optional or in whatever was read before the damage.
 */
#include "psdtext/psdtext.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <unicode/uchar.h>

#include "base/hex.hpp"

namespace psdtext {

// ---------------------------------------------------------------- unicode

bool is_space(char32_t c) { return base::is_unicode_space(c); }

// Works on whole 16-bit units, so an odd last byte is ignored. A high surrogate followed by a low
// one becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string utf16be_to_utf8(std::span<const std::uint8_t> b) {
  std::string out;
  std::size_t n = b.size() / 2;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t u = (char32_t(b[2 * i]) << 8) | b[2 * i + 1];
    // The `i + 1 < n` test keeps the look-ahead inside the span when a high surrogate is the last
    // unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char32_t l = (char32_t(b[2 * i + 2]) << 8) | b[2 * i + 3];
      if (l >= 0xDC00 && l <= 0xDFFF) {
        base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner has no valid UTF-8 form, so it becomes U+FFFD. After a high
    // surrogate with a wrong partner only one unit is consumed, and the next one is decoded on its
    // own.
    base::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

namespace {

std::string trim_ws(std::string_view s) { return std::string(base::trim_space(base::utf8_lossy(s))); }

// Trim of ASCII-and-Unicode white space for key comparison; keys are short.
bool key_eq(std::string_view stored, std::string_view wanted) { return trim_ws(stored) == trim_ws(wanted); }

// Assembles the bytes most significant first, so the result doesn't depend on the machine's byte
// order. The caller must have checked that eight bytes are there.
double be_f64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return std::bit_cast<double>(v);
}

}  // namespace

// Rounds to n decimals, halves away from zero: 0.123456 with n = 5 becomes 0.12346.
double round_to(double v, int n) {
  double m = std::pow(10.0, n);
  return std::round(v * m) / m;
}

// ---------------------------------------------------------------- descriptors

DVal::DVal() = default;
EVal::EVal() = default;

// Linear search in which the first match in stored order wins. White space around both keys is
// ignored, so "Txt" finds a key stored as the four bytes "Txt ". The pointer leads into `obj` and
// lasts only as long as that vector is unchanged.
const DVal* DVal::get(std::string_view key) const {
  if (kind != Kind::Obj) return nullptr;
  for (const auto& [k, v] : obj)
    if (key_eq(k, key)) return &v;
  return nullptr;
}

// Compares with the bytes left instead of adding to `pos` first, so a huge length from the file
// can't wrap around.
bool Cur::skip(std::uint64_t n) {
  if (n > left()) return false;
  pos += n;
  return true;
}

std::optional<std::uint32_t> Cur::u32() {
  if (left() < 4) return std::nullopt;
  const auto* p = data.data() + pos;
  pos += 4;
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The stored count is in 16-bit units. It is widened before doubling, because a count of
// 0x80000000 would wrap to zero bytes in 32 bits. Trailing NULs are part of the stored text and
// are dropped here; on a failed length check the cursor has already passed the count.
std::optional<std::string> Cur::unicode() {
  auto n = u32();
  if (!n) return std::nullopt;
  std::uint64_t bytes = std::uint64_t(*n) * 2;
  if (bytes > left()) return std::nullopt;
  std::string s = utf16be_to_utf8(data.subspan(pos, bytes));
  pos += bytes;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// A stored length of zero doesn't mean an empty key: it marks a four-byte code that follows
// directly.
std::optional<std::string> Cur::key() {
  auto n = u32();
  if (!n) return std::nullopt;
  std::uint64_t len = *n == 0 ? 4 : *n;
  if (len > left()) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(data.data() + pos), len);
  pos += len;
  return base::utf8_lossy(s);
}

// Reads a name and a class key only to step over them, then `count` pairs of key and typed value.
// It recurses with `value`, which raises the level for each nested object or list, so the limit of
// 32 bounds the stack. An unreadable key rejects the whole descriptor, while an unreadable value
// ends it with the items read so far.
std::optional<std::vector<std::pair<std::string, DVal>>> Cur::descriptor(int level) {
  if (level > 32) return std::nullopt;
  if (!unicode() || !key()) return std::nullopt;
  auto count = u32();
  if (!count) return std::nullopt;
  std::vector<std::pair<std::string, DVal>> items;
  // The count comes from the file, so the reservation is capped; the vector still grows past 256
  // when the items really exist.
  items.reserve(std::min<std::uint32_t>(*count, 256));
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto k = key();
    if (!k) return std::nullopt;
    std::optional<DVal> v;
    if (left() >= 4) {
      std::string type(reinterpret_cast<const char*>(data.data() + pos), 4);
      pos += 4;
      v = value(type, level);
    }
    if (!v) {
      // Values carry no overall length, so after one that can't be read the start of the next item
      // is unknown. Moving to the end makes later reads fail cleanly instead of taking bytes from
      // the middle of a value; `parse_tysh` then also finds no warp descriptor.
      pos = data.size();
      break;
    }
    items.emplace_back(std::move(*k), std::move(*v));
  }
  return items;
}

// Reads the value that follows a four-byte type tag already consumed by the caller. The cursor
// must end exactly behind the value even where its content is not kept, because the next key
// starts there.
std::optional<DVal> Cur::value(std::string_view t, int level) {
  if (level > 32) return std::nullopt;
  DVal v;
  if (t == "Objc" || t == "GlbO") {
    auto d = descriptor(level + 1);
    if (!d) return std::nullopt;
    v.kind = DVal::Kind::Obj;
    v.obj = std::move(*d);
  } else if (t == "VlLs") {
    auto n = u32();
    if (!n) return std::nullopt;
    for (std::uint32_t i = 0; i < *n; ++i) {
      if (left() < 4) return std::nullopt;
      std::string type(reinterpret_cast<const char*>(data.data() + pos), 4);
      pos += 4;
      // Elements are parsed just to move the cursor over them; the list keeps its kind but none of
      // its contents.
      if (!value(type, level + 1)) return std::nullopt;
    }
    v.kind = DVal::Kind::List;
  } else if (t == "doub") {
    if (left() < 8) return std::nullopt;
    v.kind = DVal::Kind::Num;
    v.num = be_f64(data.data() + pos);
    pos += 8;
  } else if (t == "UntF") {
    if (left() < 12) return std::nullopt;
    v.kind = DVal::Kind::Num;
    // The first four bytes hold the unit, which is dropped; the number follows it.
    v.num = be_f64(data.data() + pos + 4);
    pos += 12;
  } else if (t == "UnFl") {
    if (!skip(4)) return std::nullopt;
    auto n = u32();
    if (!n || !skip(std::uint64_t(*n) * 8)) return std::nullopt;
    v.kind = DVal::Kind::List;
  } else if (t == "long") {
    auto n = u32();
    if (!n) return std::nullopt;
    v.kind = DVal::Kind::Num;
    // The cast restores the sign: 0xFFFFFFFF is stored as -1, not 4294967295.
    v.num = static_cast<std::int32_t>(*n);
  } else if (t == "comp") {
    auto hi = u32();
    auto lo = hi ? u32() : std::nullopt;
    if (!lo) return std::nullopt;
    v.kind = DVal::Kind::Num;
    // Goes through a signed 64-bit integer to keep the sign; magnitudes above 2^53 may lose their
    // lowest bits in the double.
    v.num = static_cast<double>(static_cast<std::int64_t>((std::uint64_t(*hi) << 32) | *lo));
  } else if (t == "bool") {
    if (left() < 1) return std::nullopt;
    v.kind = DVal::Kind::Bool;
    v.b = data[pos] != 0;
    pos += 1;
  } else if (t == "TEXT") {
    auto s = unicode();
    if (!s) return std::nullopt;
    v.kind = DVal::Kind::Str;
    v.str = std::move(*s);
  } else if (t == "enum") {
    // An enum is stored as a type key and a value key; only the value is kept, in `str`.
    if (!key()) return std::nullopt;
    auto s = key();
    if (!s) return std::nullopt;
    v.kind = DVal::Kind::Enum;
    v.str = std::move(*s);
  } else if (t == "tdta") {
    auto n = u32();
    if (!n || *n > left()) return std::nullopt;
    v.kind = DVal::Kind::Raw;
    // The bytes are copied, so the tree doesn't depend on the source span. The engine data arrives
    // this way.
    v.raw.assign(data.begin() + pos, data.begin() + pos + *n);
    pos += *n;
  } else if (t == "type" || t == "GlbC") {
    if (!unicode() || !key()) return std::nullopt;
    v.kind = DVal::Kind::Other;
  } else if (t == "alis" || t == "Pth ") {
    auto n = u32();
    if (!n || !skip(*n)) return std::nullopt;
    v.kind = DVal::Kind::Other;
  } else {
    // The size of an unknown type can't be known, so it can't be skipped; `descriptor` stops at
    // this item.
    return std::nullopt;
  }
  return v;
}

// ---------------------------------------------------------------- EngineData

const EVal* EVal::get(std::string_view n) const {
  // Names must match exactly here, unlike in `DVal::get`, and the first of several equal names
  // wins. A value that is not a dictionary gives null, which lets `path` walk through unexpected
  // shapes.
  if (kind != Kind::Dict) return nullptr;
  for (const auto& [k, v] : dict)
    if (k == n) return &v;
  return nullptr;
}

namespace {
// NUL counts as white space between tokens but is absent from `eng_delim`, so it doesn't end a
// name.
bool eng_ws(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool eng_delim(std::uint8_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == '/' ||
         c == '<' || c == '>' || c == '[' || c == ']';
}
bool num_char(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }
}  // namespace

void Eng::skip_ws() {
  while (pos < data.size() && eng_ws(data[pos])) ++pos;
}

// Expects `pos` just behind the slash and stops on the delimiter without consuming it. The result
// may be empty.
std::string Eng::name() {
  std::size_t start = pos;
  while (pos < data.size() && !eng_delim(data[pos])) ++pos;
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data.data() + start), pos - start));
}

// Expects `pos` just behind the opening bracket and consumes the closing one; without one, the
// string runs to the end of the data.
std::string Eng::string() {
  std::string bytes;
  while (pos < data.size()) {
    std::uint8_t c = data[pos++];
    if (c == ')') break;
    // A backslash makes the next byte literal. This has to happen before the UTF-16 decoding,
    // since either half of a 16-bit unit can equal a bracket or a backslash and is then stored
    // escaped.
    if (c == '\\') {
      if (pos < data.size()) bytes.push_back(static_cast<char>(data[pos++]));
      continue;
    }
    bytes.push_back(static_cast<char>(c));
  }
  // The bytes FE FF at the start mark big-endian UTF-16. Without them each byte is taken as the
  // code point of the same number, so E9 becomes U+00E9.
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE && static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
    auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2;
    return utf16be_to_utf8(std::span<const std::uint8_t>(p, (bytes.size() - 2) & ~std::size_t(1)));
  }
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) base::append_utf8(out, static_cast<std::uint8_t>(c));
  return out;
}

// Reads one value at `pos`. Two limits bound the work on hostile nesting or size: `depth` stops at
// 64, and each value recognised takes one from `budget`. Reaching a limit or the end of the data
// gives an empty result, on which the enclosing containers close with the items they already have.
std::optional<EVal> Eng::value(int depth) {
  // Stray bytes are stepped over one level deeper each time; a loop keeps
  // the stack flat while the depth count still bounds the run.
  while (true) {
    if (depth > 64) return std::nullopt;
    skip_ws();
    if (pos >= data.size()) return std::nullopt;
    if (budget == 0) return std::nullopt;
    std::uint8_t c = data[pos];
    EVal v;
    if (c == '<' && pos + 1 < data.size() && data[pos + 1] == '<') {
      --budget;
      pos += 2;
      v.kind = EVal::Kind::Dict;
      while (true) {
        skip_ws();
        if (pos >= data.size()) break;
        if (data[pos] == '>' && pos + 1 < data.size() && data[pos + 1] == '>') {
          pos += 2;
          break;
        }
        // Only a slash can begin an entry, so other bytes between entries are skipped.
        if (data[pos] != '/') {
          ++pos;
          continue;
        }
        ++pos;
        std::string n = name();
        auto item = value(depth + 1);
        // A name without a readable value is dropped and ends the dictionary; entries before it
        // are kept.
        if (!item) break;
        v.dict.emplace_back(std::move(n), std::move(*item));
      }
      return v;
    }
    if (c == '[') {
      --budget;
      ++pos;
      v.kind = EVal::Kind::Array;
      while (true) {
        skip_ws();
        if (pos >= data.size()) break;
        if (data[pos] == ']') {
          ++pos;
          break;
        }
        auto item = value(depth + 1);
        if (!item) break;
        v.arr.push_back(std::move(*item));
      }
      return v;
    }
    if (c == '(') {
      --budget;
      ++pos;
      v.kind = EVal::Kind::Str;
      v.str = string();
      return v;
    }
    if (c == '/') {
      --budget;
      ++pos;
      v.kind = EVal::Kind::Name;
      v.str = name();
      return v;
    }
    auto rest = data.size() - pos;
    if (rest >= 4 && std::memcmp(data.data() + pos, "true", 4) == 0) {
      --budget;
      pos += 4;
      v.kind = EVal::Kind::Bool;
      v.b = true;
      return v;
    }
    if (rest >= 5 && std::memcmp(data.data() + pos, "false", 5) == 0) {
      --budget;
      pos += 5;
      v.kind = EVal::Kind::Bool;
      return v;
    }
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      --budget;
      std::size_t start = pos;
      while (pos < data.size() && num_char(data[pos])) ++pos;
      // `strtod` needs a terminated string, so the characters are copied out of the span first.
      std::string s(reinterpret_cast<const char*>(data.data() + start), pos - start);
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      v.kind = EVal::Kind::Num;
      // The whole token must be a number. A run such as "1-2" is consumed in full but counts as 0,
      // so parsing goes on behind it.
      v.num = (end == s.c_str() + s.size()) ? d : 0.0;
      return v;
    }
    ++pos;
    ++depth;
  }
}

std::optional<EVal> parse_engine(std::span<const std::uint8_t> data) {
  Eng e{data};
  return e.value(0);
}

// ---------------------------------------------------------------- TySh

namespace {
// Gives the sides in the order left, top, right, bottom, which `style_fields` and `engine_box`
// rely on by index. One missing or non-numeric side voids the box.
std::optional<Box> box_of(const DVal* v) {
  if (!v || v->kind != DVal::Kind::Obj) return std::nullopt;
  Box b{};
  const char* keys[] = {"Left", "Top", "Rght", "Btom"};
  for (int i = 0; i < 4; ++i) {
    const DVal* n = v->get(keys[i]);
    if (!n || n->kind != DVal::Kind::Num) return std::nullopt;
    b[i] = n->num;
  }
  return b;
}
}  // namespace

// The six transform numbers fill bytes 2 to 49 and the first descriptor starts at byte 56, hence
// the minimum size. A point (x, y) of the text maps to (xx·x + yx·y + tx, xy·x + yy·y + ty), so
// the order of the pointers in `t` is part of the format.
std::optional<TextData> parse_tysh(std::span<const std::uint8_t> block) {
  if (block.size() < 56) return std::nullopt;
  TextData td;
  double* t[] = {&td.xx, &td.xy, &td.yx, &td.yy, &td.tx, &td.ty};
  for (int i = 0; i < 6; ++i) *t[i] = be_f64(block.data() + 2 + 8 * i);
  Cur cur{block, 56};
  auto items = cur.descriptor(0);
  if (!items) return std::nullopt;
  // The items are wrapped in an object so that `get`, with its tolerance for padded keys, can
  // search them.
  DVal obj;
  obj.kind = DVal::Kind::Obj;
  obj.obj = std::move(*items);
  if (const DVal* s = obj.get("Txt"); s && s->kind == DVal::Kind::Str) td.text = s->str;
  if (const DVal* r = obj.get("EngineData"); r && r->kind == DVal::Kind::Raw) td.engine = parse_engine(r->raw);
  // `bounds` stands in only when `boundingBox` is absent; one that is present but incomplete
  // leaves the box empty.
  if (const DVal* bb = obj.get("boundingBox"))
    td.bounding_box = box_of(bb);
  else
    td.bounding_box = box_of(obj.get("bounds"));
  td.bounds = box_of(obj.get("bounds"));
  // Six bytes separate the two descriptors. The warp is optional: if it is missing or unreadable,
  // the text data read so far is still returned.
  if (cur.left() >= 6) {
    cur.pos += 6;
    auto warp = cur.descriptor(0);
    if (warp) {
      DVal w;
      w.kind = DVal::Kind::Obj;
      w.obj = std::move(*warp);
      const DVal* style = w.get("warpStyle");
      if (style && style->kind == DVal::Kind::Enum) {
        Warp out;
        out.style = style->str;
        const DVal* val = w.get("warpValue");
        out.value = (val && val->kind == DVal::Kind::Num) ? val->num : 0.0;
        const DVal* rot = w.get("warpRotate");
        out.rotate = (rot && rot->kind == DVal::Kind::Enum) ? rot->str : "Hrzn";
        td.warp = std::move(out);
      }
    }
  }
  return td;
}

// ---------------------------------------------------------------- helpers

std::vector<std::string> clean_map(std::string_view text) {
  // The result has one entry for each code point of the input, also for those removed, which
  // become empty strings. `runs` indexes this vector by run position, so entries must never be
  // erased.
  auto u = base::utf8_to_u32(text);
  std::vector<std::string> m(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    // The control character 0x03 is a line break inside a paragraph and is treated like a
    // paragraph end.
    if (c == 0x03 || c == '\n' || c == '\r')
      m[i] = "\n";
    else if (c == '\t')
      m[i] = "    ";
    else if (c < 0x20 || c == 0x7F)
      m[i] = "";
    else
      base::append_utf8(m[i], c);
  }
  // An empty string counts as blank too, so a removed control character doesn't protect the spaces
  // before it from being trimmed.
  auto blank = [](const std::string& s) {
    for (char32_t c : base::utf8_to_u32(s))
      if (!is_space(c)) return false;
    return true;
  };
  // Trailing blanks of every line: walking back, blanks seen since a line
  // end (or the end of the text) go until a visible character appears.
  bool at_line_end = true;
  for (std::size_t i = m.size(); i-- > 0;) {
    if (m[i] == "\n") {
      at_line_end = true;
    } else if (blank(m[i])) {
      if (at_line_end) m[i].clear();
    } else {
      at_line_end = false;
    }
  }
  // Drops blank lines at the start, then at the end. This needs the trimming above to have emptied
  // lines made only of spaces: "\r  \rHi" becomes "Hi". Indentation in front of the first visible
  // character stays.
  for (std::size_t i = 0; i < m.size() && (m[i].empty() || m[i] == "\n"); ++i) m[i].clear();
  for (std::size_t i = m.size(); i-- > 0 && (m[i].empty() || m[i] == "\n");) m[i].clear();
  return m;
}

// Strips white space and straight or curly quotes from both ends, mixed in any order; those inside
// the name stay.
std::string clean_font(std::string_view name) {
  auto u = base::utf8_to_u32(name);
  auto strip = [](char32_t c) {
    return is_space(c) || c == 0x27 || c == 0x22 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D;
  };
  std::size_t a = 0, b = u.size();
  while (a < b && strip(u[a])) ++a;
  while (b > a && strip(u[b - 1])) --b;
  std::string out;
  for (std::size_t i = a; i < b; ++i) base::append_utf8(out, u[i]);
  return out;
}

namespace {
// Booleans count as 1 or 0. A null pointer gives an empty result, so lookups can be passed in
// directly.
std::optional<double> num_of(const EVal* v) {
  if (!v) return std::nullopt;
  if (v->kind == EVal::Kind::Num) return v->num;
  if (v->kind == EVal::Kind::Bool) return v->b ? 1.0 : 0.0;
  return std::nullopt;
}
// Converting an out-of-range double to an integer is undefined in C++, so NaN and negatives become
// 0 and large values saturate. Fractions are cut: 2.9 gives 2.
std::size_t index_of(double d) {
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(d);
}
// The same guard for signed codes; 9.2e18 lies just below 2^63, about 9.22e18.
long long code_of(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<long long>::max();
  if (d <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}
// A style value that reads as a number (Num, or Bool as 1 or 0); any other
// kind counts as absent, so that a carried value stays.
const EVal* style_value(const EVal& style, const char* key) {
  const EVal* v = style.get(key);
  return v && (v->kind == EVal::Kind::Num || v->kind == EVal::Kind::Bool) ? v : nullptr;
}
bool truthy(const EVal* v) {
  if (!v) return false;
  if (v->kind == EVal::Kind::Bool) return v->b;
  if (v->kind == EVal::Kind::Num) return v->num != 0;
  return false;
}
// Follows names through nested dictionaries and gives null as soon as a step is missing.
const EVal* path(const EVal* v, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (!v) return nullptr;
    v = v->get(n);
  }
  return v;
}
std::optional<std::string> caps_of(const EVal* v) {
  auto n = num_of(v);
  if (!n) return std::nullopt;
  auto c = code_of(*n);
  if (c == 1) return "small";
  if (c == 2) return "all";
  return std::nullopt;
}
// Empty for a missing index, one past the font list, or a slot without a name; `runs` then keeps
// the font it carries.
std::optional<std::string> font_at(const std::vector<std::optional<std::string>>& fonts, const EVal* v) {
  auto n = num_of(v);
  if (!n) return std::nullopt;
  std::size_t i = index_of(*n);
  if (i >= fonts.size() || !fonts[i]) return std::nullopt;
  return fonts[i];
}
// Elements of the wrong shape are left out of either list, so lengths and styles may differ in
// number. Callers must compare the sizes before pairing them by index. The style pointers lead
// into `root`.
StyleRuns runs_at(const EVal& root, const char* run, const char* sheet, const char* inner) {
  StyleRuns out;
  const EVal* r = path(&root, {"EngineDict", run});
  if (!r) return out;
  if (const EVal* l = r->get("RunLengthArray"); l && l->kind == EVal::Kind::Array)
    for (const auto& e : l->arr)
      if (auto n = num_of(&e)) out.lengths.push_back(*n);
  if (const EVal* a = r->get("RunArray"); a && a->kind == EVal::Kind::Array)
    for (const auto& e : a->arr) {
      const EVal* d = path(&e, {sheet, inner});
      if (d && d->kind == EVal::Kind::Dict) out.styles.push_back(d);
    }
  return out;
}
}  // namespace

// Entry 0 of `Values` is not used; entries 1 to 3 are red, green and blue from 0 to 1. A component
// of 0.5 gives 127.5, rounded to 128, or 80 in hex.
std::optional<std::string> color_of(const EVal& fill) {
  const EVal* vals = fill.get("Values");
  if (!vals || vals->kind != EVal::Kind::Array || vals->arr.size() < 4) return std::nullopt;
  std::uint8_t rgb[3];
  for (int i = 1; i <= 3; ++i) {
    double d = num_of(&vals->arr[i]).value_or(0.0);
    double r = std::round(d * 255.0);
    // Clamping doesn't remove NaN, and casting NaN to a byte is undefined, hence the separate
    // test.
    rgb[i - 1] = std::isnan(r) ? 0 : static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
  }
  return "#" + base::hex(rgb);
}

// Styles name fonts by index, so an entry without a usable name keeps an empty slot; leaving it
// out would shift the fonts behind it.
std::vector<std::optional<std::string>> font_names(const EVal& root) {
  std::vector<std::optional<std::string>> out;
  const EVal* fs = path(&root, {"ResourceDict", "FontSet"});
  if (!fs || fs->kind != EVal::Kind::Array) return out;
  for (const auto& e : fs->arr) {
    const EVal* n = e.get("Name");
    if (n && (n->kind == EVal::Kind::Str || n->kind == EVal::Kind::Name))
      out.push_back(clean_font(n->str));
    else
      out.push_back(std::nullopt);
  }
  return out;
}

StyleRuns style_runs(const EVal& root) { return runs_at(root, "StyleRun", "StyleSheet", "StyleSheetData"); }
StyleRuns para_runs(const EVal& root) { return runs_at(root, "ParagraphRun", "ParagraphSheet", "Properties"); }

// Missing properties or a missing number give "center"; codes other than 0, 1 and 2 all give
// "justify".
std::string para_align(const EVal* props) {
  auto j = props ? num_of(props->get("Justification")) : std::nullopt;
  if (!j) return "center";
  switch (code_of(*j)) {
    case 0: return "left";
    case 1: return "right";
    case 2: return "center";
    default: return "justify";
  }
}

namespace {
// Length of the transformed vertical unit vector, which a rotation doesn't change: yx = -2, yy = 0
// gives 2. A collapsed axis gives 1, so callers can divide by the result.
double scale_y(const TextData& t) {
  double sy = std::hypot(t.yx, t.yy);
  return sy > 1e-6 ? sy : 1.0;
}

// The run keys in the order they are written.
constexpr const char* kRunKeys[] = {"font", "sizeFrac", "color", "tracking", "bold", "italic",
                                    "caps", "leading", "baselineShift", "hScale", "vScale"};
// `runs` fills `Carried` by numeric position, so reordering or inserting a name in `kRunKeys`
// means changing its `set` calls as well.
constexpr std::size_t kRunKeyCount = std::size(kRunKeys);
using Carried = std::array<std::optional<ojson>, kRunKeyCount>;
}  // namespace

// Splits the cleaned characters into styled runs. A style may state only some properties, so
// values carry over from run to run; a stated default removes the carried value. Sizes are scaled
// by the transform and divided by H, which must not be zero. The result is empty when lengths and
// styles don't pair up or when fewer than two distinct runs remain.
std::optional<ojson> runs(const TextData& td, const EVal& root, const std::vector<std::string>& chars, double H) {
  auto sr = style_runs(root);
  std::size_t n = sr.lengths.size();
  if (n == 0 || n != sr.styles.size()) return std::nullopt;
  auto fonts = font_names(root);
  double sy = scale_y(td);
  Carried carried;
  bool auto_leading = true;
  double leading = 0;
  std::size_t posn = 0;
  struct Run {
    std::string text;
    Carried keys;
    std::optional<double> kern;
  };
  std::vector<Run> emitted;
  for (std::size_t r = 0; r < n; ++r) {
    std::size_t len = index_of(sr.lengths[r]);
    std::string text;
    // Cuts the run at the end of the text without computing an overflowing sum. With 10
    // characters, a start of 8 and a length of 5, it takes characters 8 and 9; runs starting
    // beyond the end get no text.
    std::size_t end = (len > chars.size() - std::min(posn, chars.size())) ? chars.size() : posn + len;
    for (std::size_t i = posn; i < end; ++i) text += chars[i];
    posn = (len > std::numeric_limits<std::size_t>::max() - posn) ? std::numeric_limits<std::size_t>::max() : posn + len;
    const EVal& st = *sr.styles[r];
    auto set = [&](std::size_t k, std::optional<ojson> v) { carried[k] = std::move(v); };
    if (const EVal* f = st.get("Font")) {
      if (auto name = font_at(fonts, f)) set(0, ojson(*name));
    }
    if (const EVal* f = style_value(st, "FontSize")) {
      auto v = num_of(f);
      // A size of 24 with scale 2 in a height of 1200 gives 0.04.
      if (v && *v * sy / H > 0) set(1, ojson(round_to(*v * sy / H, 5)));
      else set(1, std::nullopt);
    }
    if (const EVal* f = st.get("FillColor")) {
      if (auto c = color_of(*f)) set(2, ojson(*c));
    }
    if (const EVal* f = style_value(st, "Tracking")) {
      auto v = num_of(f);
      // Tracking is stored in thousandths: 50 becomes 0.05, and zero clears the key.
      if (v && std::fabs(*v / 1000) > 1e-6) set(3, ojson(round_to(*v / 1000, 4)));
      else set(3, std::nullopt);
    }
    if (const EVal* f = style_value(st, "FauxBold")) set(4, truthy(f) ? std::optional<ojson>(true) : std::nullopt);
    if (const EVal* f = style_value(st, "FauxItalic")) set(5, truthy(f) ? std::optional<ojson>(true) : std::nullopt);
    if (const EVal* f = style_value(st, "FontCaps")) {
      auto c = caps_of(f);
      set(6, c ? std::optional<ojson>(*c) : std::nullopt);
    }
    const EVal* al = style_value(st, "AutoLeading");
    const EVal* ld = style_value(st, "Leading");
    // The written key depends on both settings, and a style may state only one of them, so each is
    // carried separately. If one run gives Leading 30 with automatic leading on, no key is
    // written; a later run that only turns automatic leading off then uses that 30.
    if (al || ld) {
      if (al) auto_leading = truthy(al);
      if (ld) {
        if (auto v = num_of(ld)) leading = *v;
      }
      double l = leading * sy / H;
      if (!auto_leading && l > 0) set(7, ojson(round_to(l, 5)));
      else set(7, std::nullopt);
    }
    if (const EVal* f = style_value(st, "BaselineShift")) {
      auto v = num_of(f);
      if (v && std::fabs(*v * sy / H) > 1e-6) set(8, ojson(round_to(*v * sy / H, 5)));
      else set(8, std::nullopt);
    }
    if (const EVal* f = style_value(st, "HorizontalScale")) {
      auto v = num_of(f);
      if (v && std::fabs(*v - 1) > 1e-4) set(9, ojson(round_to(*v, 4)));
      else set(9, std::nullopt);
    }
    if (const EVal* f = style_value(st, "VerticalScale")) {
      auto v = num_of(f);
      if (v && std::fabs(*v - 1) > 1e-4) set(10, ojson(round_to(*v, 4)));
      else set(10, std::nullopt);
    }
    // This test must come after the style has been applied: a run whose characters were all
    // cleaned away still passes its settings on to the next one.
    if (text.empty()) continue;
    Run run{std::move(text), carried, std::nullopt};
    // Kerning belongs to its own run and is never carried.
    if (auto k = num_of(st.get("Kerning")); k && std::fabs(*k / 1000) > 1e-6) run.kern = round_to(*k / 1000, 4);
    emitted.push_back(std::move(run));
  }
  std::vector<Run> kept;
  for (auto& r : emitted) {
    // Neighbours with equal carried keys become one run. Kerning takes no part in the comparison,
    // so the joined run has the kerning of its first part.
    if (!kept.empty() && kept.back().keys == r.keys) {
      kept.back().text += r.text;
      continue;
    }
    kept.push_back(std::move(r));
  }
  // A single style needs no list, as `style_fields` already describes it with its top-level
  // fields.
  if (kept.size() <= 1) return std::nullopt;
  ojson arr = ojson::array();
  for (const auto& r : kept) {
    ojson o = ojson::object();
    o["text"] = r.text;
    for (std::size_t k = 0; k < kRunKeyCount; ++k)
      if (r.keys[k]) o[kRunKeys[k]] = *r.keys[k];
    if (r.kern) o["kern"] = *r.kern;
    arr.push_back(std::move(o));
  }
  return arr;
}

// Builds the fields from the text, transform and engine tree. Without engine data, `content` is
// still written, and so are the rotation and warp when they apply; the font-related fields need a
// style sheet.
ojson TextData::style_fields(double H) const {
  ojson out = ojson::object();
  auto chars = clean_map(text);
  std::string content;
  for (const auto& c : chars) content += c;
  out["content"] = content;
  double sy = scale_y(*this);
  double sx = std::hypot(xx, xy);

  const EVal* root = engine ? &*engine : nullptr;
  StyleRuns sr, pr;
  std::vector<std::optional<std::string>> fonts;
  if (root) {
    sr = style_runs(*root);
    pr = para_runs(*root);
    fonts = font_names(*root);
  }
  const EVal* dom = nullptr;
  std::size_t n = sr.lengths.size(), m = sr.styles.size();
  // The longest run supplies the top-level style; on a tie the first one wins, so lengths 3, 10,
  // 10 select index 1. If lengths and styles don't pair up, the first style is used.
  if (n > 0 && n == m) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
      if (sr.lengths[i] > sr.lengths[best]) best = i;
    dom = sr.styles[best];
  } else if (m > 0) {
    dom = sr.styles[0];
  }
  if (dom) {
    if (auto f = font_at(fonts, dom->get("Font"))) out["font"] = *f;
    if (auto v = num_of(dom->get("FontSize")); v && *v * sy / H > 0) out["fontSizeFrac"] = round_to(*v * sy / H, 5);
    if (const EVal* fc = dom->get("FillColor"))
      if (auto c = color_of(*fc)) out["color"] = *c;
    if (auto c = caps_of(dom->get("FontCaps"))) out["caps"] = *c;
    if (auto v = num_of(dom->get("Tracking")); v && std::fabs(*v / 1000) > 1e-6) out["tracking"] = round_to(*v / 1000, 4);
  }
  std::optional<std::string> align;
  if (!pr.styles.empty()) {
    align = para_align(pr.styles[0]);
    out["align"] = *align;
  }
  // The angle of the transformed horizontal axis: xx = 0, xy = 1 gives 90. Half a degree or less
  // counts as straight.
  double rot = std::atan2(xy, xx) * 180.0 / M_PI;
  if (std::fabs(rot) > 0.5) out["rotDeg"] = round_to(rot, 2);
  bool paragraph = false;
  if (root) {
    const EVal* ch = path(root, {"EngineDict", "Rendered", "Shapes", "Children"});
    if (ch && ch->kind == EVal::Kind::Array && !ch->arr.empty()) {
      // Shape type 1 of the first child marks text set in a box, which wraps; `paraBoxPx` below is
      // written only for such text.
      auto t = num_of(ch->arr[0].get("ShapeType"));
      paragraph = t && *t == 1;
    }
  }
  if (paragraph) out["wrap"] = true;
  if (root)
    if (auto r = runs(*this, *root, chars, H)) out["runs"] = std::move(*r);
  if (!pr.lengths.empty() && pr.lengths.size() == pr.styles.size()) {
    // Counts paragraphs in the stored text, where CR ends one. CR LF counts once and closing
    // breaks not at all, so "A\rB\r" has two, and styles beyond the second are ignored.
    std::string raw = text;
    std::string norm;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
        norm.push_back('\r');
        ++i;
      } else {
        norm.push_back(raw[i]);
      }
    }
    while (!norm.empty() && norm.back() == '\r') norm.pop_back();
    std::size_t paras = std::count(norm.begin(), norm.end(), '\r') + 1;
    std::vector<std::string> aligns;
    for (std::size_t i = 0; i < pr.styles.size() && i < paras; ++i) aligns.push_back(para_align(pr.styles[i]));
    std::string ref = align.value_or("");
    // The list is written only when some paragraph differs from the first, whose alignment is
    // already in `align`.
    bool all_same = std::all_of(aligns.begin(), aligns.end(), [&](const std::string& a) { return a == ref; });
    if (!all_same) out["paraAlign"] = aligns;
  }
  if (dom) {
    // A fixed leading is used only when automatic leading is explicitly off: leading 30 at size 24
    // gives 1.25. Otherwise the first paragraph's positive `AutoLeading` factor applies, and 1.2
    // remains as the fallback.
    double lh = 1.2;
    auto fs = num_of(dom->get("FontSize"));
    const EVal* al = style_value(*dom, "AutoLeading");
    auto ld = num_of(dom->get("Leading"));
    if (fs && *fs > 0 && al && !truthy(al) && ld && *ld > 0) {
      lh = round_to(*ld / *fs, 4);
    } else if (!pr.styles.empty()) {
      if (auto a = num_of(pr.styles[0]->get("AutoLeading")); a && *a > 0) lh = round_to(*a, 4);
    }
    out["lineHeight"] = lh;
    // Font sizes already contain the vertical scale `sy`, so only the stretch relative to it is
    // left for the width: sx = 3 and sy = 2 give 1.5, times the style's own horizontal scale. The
    // vertical field needs just the style's value.
    double hs = (sy > 1e-6 ? sx / sy : 1.0);
    if (auto h = num_of(dom->get("HorizontalScale"))) hs *= *h;
    if (std::fabs(hs - 1) > 0.005) out["hScale"] = round_to(hs, 4);
    double vs = num_of(dom->get("VerticalScale")).value_or(1.0);
    if (std::fabs(vs - 1) > 0.005) out["vScale"] = round_to(vs, 4);
  }
  if (paragraph && bounds) {
    const Box& b = *bounds;
    double bx = (b[0] + b[2]) / 2, by = (b[1] + b[3]) / 2;
    // The centre goes through the full transform, while the sides are only scaled, so the box is
    // the unrotated one to be turned about its centre by `rotDeg`. With xx = yy = 2, tx = 100, ty
    // = 50, no shear and bounds 0, 0, 200, 100, the centre is (300, 150) and the box {100, 50,
    // 400, 200}.
    double cx = xx * bx + yx * by + tx, cy = xy * bx + yy * by + ty;
    double w = (b[2] - b[0]) * sx, h = (b[3] - b[1]) * sy;
    out["paraBoxPx"] = {cx - w / 2, cy - h / 2, w, h};
  }
  // Only horizontal arc and arch warps are passed on, both as "arc"; a bend below 1 in size is
  // left out.
  if (warp && (warp->style == "warpArc" || warp->style == "warpArch") && warp->rotate == "Hrzn" &&
      std::fabs(warp->value) >= 1) {
    ojson w = ojson::object();
    w["style"] = "arc";
    w["bend"] = round_to(std::clamp(warp->value, -100.0, 100.0), 1);
    out["warp"] = std::move(w);
  }
  return out;
}

// Transforms all four corners and takes their extremes, because after a rotation any corner can be
// the outermost. The result is left, top, width and height as fractions of W and H, cut to the
// document: with W = 1000, a span from -50 to 450 gives left 0 and width 0.45.
std::optional<std::array<double, 4>> TextData::engine_box(double W, double H) const {
  if (!bounding_box) return std::nullopt;
  const Box& b = *bounding_box;
  double xs[4], ys[4];
  double px[4] = {b[0], b[2], b[2], b[0]}, py[4] = {b[1], b[1], b[3], b[3]};
  for (int i = 0; i < 4; ++i) {
    xs[i] = xx * px[i] + yx * py[i] + tx;
    ys[i] = xy * px[i] + yy * py[i] + ty;
  }
  double l = std::max(*std::min_element(xs, xs + 4), 0.0);
  double t = std::max(*std::min_element(ys, ys + 4), 0.0);
  double r = std::min(*std::max_element(xs, xs + 4), W);
  double bo = std::min(*std::max_element(ys, ys + 4), H);
  // Written as a negated comparison so that NaN from a damaged transform fails as well, along with
  // boxes outside the document or under one pixel.
  if (!(r - l >= 1) || !(bo - t >= 1)) return std::nullopt;
  return std::array<double, 4>{round_to(l / W, 5), round_to(t / H, 5), round_to((r - l) / W, 5),
                               round_to((bo - t) / H, 5)};
}

// Guesses whether a single line of text stands on its side, from the shape of its box. Gives 90 or
// -90, or nothing when the box or text doesn't suggest it. The `e` fields x, y, w, h and the font
// size are fractions, which W and H turn into pixels.
std::optional<int> infer_rot90(const ojson& e, std::optional<std::pair<double, double>> ink, double W, double H) {
  auto num = [&](const char* k) {
    auto it = e.find(k);
    return (it != e.end() && it->is_number()) ? it->get<double>() : 0.0;
  };
  std::string content;
  if (auto it = e.find("content"); it != e.end() && it->is_string()) content = it->get<std::string>();
  std::replace(content.begin(), content.end(), '\r', '\n');
  auto u = base::utf8_to_u32(content);
  std::size_t a = 0, b = u.size();
  while (a < b && is_space(u[a])) ++a;
  while (b > a && is_space(u[b - 1])) --b;
  // One or two characters can fill a tall box while upright, so they prove nothing.
  if (b - a < 3) return std::nullopt;
  for (std::size_t i = a; i < b; ++i)
    if (u[i] == '\n') return std::nullopt;
  if (e.contains("wrap")) return std::nullopt;
  double wpx = num("w") * W, hpx = num("h") * H;
  // The box must be at least 2.5 times as tall as wide: 40 by 100 passes, 41 by 100 doesn't.
  if (wpx <= 0 || 2.5 * wpx > hpx) return std::nullopt;
  double fpx = num("fontSizeFrac") * H;
  // A font size above half the box height means the height comes from the letters rather than from
  // a turned line. An unknown size of 0 skips this test.
  if (fpx > 0 && 2 * fpx > hpx) return std::nullopt;
  if (ink) {
    double big = std::max(ink->first, ink->second);
    // The larger ink value decides only when the two differ clearly: 120 and 90 differ by 0.25 of
    // the larger and give 90, while 100 and 90 differ by 0.1 and leave the choice to the position.
    if (big > 0 && std::fabs(ink->first - ink->second) / big > 0.18) return ink->first > ink->second ? 90 : -90;
  }
  // Without clear ink, a box centred in the left half gives -90 and one in the right half 90.
  return (num("x") + num("w") / 2 < 0.5) ? -90 : 90;
}

}  // namespace psdtext
