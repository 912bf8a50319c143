#pragma once
// A small writer of Photoshop documents (PSD and PSB) for test fixtures:
// layers with any channel compression, masks, groups, clipping, blend keys,
// Unicode names, additional blocks, text blocks with EngineData, and a merged
// image. Every field can be set to values a real editor would never write,
// so damaged and hostile files can be made as easily as good ones.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace psdw {

using Bytes = std::vector<std::uint8_t>;

enum class Comp : std::uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPred = 3 };

// Encoders of one plane (width x height bytes), compression field excluded.
Bytes packbits_row(const std::uint8_t* row, std::size_t n);
Bytes encode_plane(const Bytes& plane, std::uint32_t width, std::uint32_t height, Comp comp, bool psb);
Bytes zlib(const Bytes& data);
// A zlib stream of n zero bytes, made without compressing them (pieces that
// each end with a full flush are repeated), so that a test can hold a plane
// of a billion zeros in under a megabyte.
Bytes zlib_zeros(std::uint64_t n);

struct Channel {
  std::int16_t id = 0;
  // The whole channel data as stored (compression field first). Made by
  // `channel()` from a plane, or written by hand for damaged files.
  Bytes data;
  // When set, the length written in the record instead of data.size().
  std::optional<std::uint64_t> declared_length;
};
Channel channel(std::int16_t id, const Bytes& plane, std::uint32_t width, std::uint32_t height, Comp comp,
                bool psb = false);

struct Block {
  Block(std::string k = "", Bytes d = {}, std::string s = "8BIM") : key(std::move(k)), data(std::move(d)), sig(std::move(s)) {}
  std::string key;  // 4 characters
  Bytes data;
  std::string sig = "8BIM";
  // When set, the length written instead of data.size().
  std::optional<std::uint64_t> declared_length;
};

struct Mask {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint8_t default_color = 0;
  std::uint8_t flags = 0;  // bit 1 (value 2): disabled
  std::uint32_t length = 20;  // mask data length written (0 = no mask)
};

struct Layer {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Channel> channels;
  std::string blend = "norm";
  std::uint8_t opacity = 255;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;  // bit 1 (value 2): hidden
  std::string name;        // Pascal name: bytes as given (Latin-1)
  std::optional<Mask> mask;
  std::vector<Block> blocks;  // additional layer information, in order
};

// A layer of w x h at (left, top) from RGBA pixels (4 bytes per pixel):
// channels -1, 0, 1, 2 (greyscale: -1, 0) all with compression `comp`.
Layer pixel_layer(const std::string& name, std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h,
                  const Bytes& rgba, Comp comp = Comp::Raw, bool psb = false, bool gray = false);
// The same with one colour everywhere.
Layer solid_layer(const std::string& name, std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h,
                  std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255, Comp comp = Comp::Raw,
                  bool psb = false);
// Adds a layer mask plane covering (left, top, right, bottom).
void add_mask(Layer& l, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              const Bytes& plane, std::uint8_t default_color = 0, bool disabled = false, Comp comp = Comp::Raw,
              bool psb = false);

// Group records. In file order a group is: group_end_marker(), its
// children, then group_record(name) which carries the group's name,
// visibility and opacity.
Layer group_end_marker();
Layer group_record(const std::string& name, bool closed = false, bool hidden = false, std::uint8_t opacity = 255);

// Additional-information blocks.
Block luni(const std::u16string& name);
Block luni_utf8(const std::string& utf8);  // UTF-8 converted to UTF-16
Block section(std::uint32_t type);
Block fill_opacity(std::uint8_t fill);
Block key_only(const std::string& key, std::size_t size = 4);  // e.g. "levl", "SoLd"

// ---------------------------------------------------------------- descriptors

// Writes an action descriptor; items are added in order.
class Desc {
 public:
  explicit Desc(std::string class_id = "null") : class_id_(std::move(class_id)) {}
  Desc& num(const std::string& key, double v);               // "doub"
  Desc& unit(const std::string& key, double v);              // "UntF" "#Pxl"
  Desc& lng(const std::string& key, std::int32_t v);         // "long"
  Desc& boolean(const std::string& key, bool v);             // "bool"
  Desc& text(const std::string& key, const std::u16string& v);  // "TEXT"
  Desc& text_utf8(const std::string& key, const std::string& v);
  Desc& enumv(const std::string& key, const std::string& type, const std::string& v);  // "enum"
  Desc& raw(const std::string& key, const Bytes& v);         // "tdta"
  Desc& obj(const std::string& key, const Desc& d);          // "Objc"
  Desc& list_of_longs(const std::string& key, const std::vector<std::int32_t>& v);  // "VlLs"
  Desc& custom(const std::string& key, const std::string& type, const Bytes& value);
  Bytes bytes() const;  // class name, class id, count, items
  std::size_t count() const { return count_; }

 private:
  std::string class_id_;
  Bytes items_;
  std::size_t count_ = 0;
};
Bytes desc_key(const std::string& key);
Bytes desc_unicode(const std::u16string& s);

// A text-layer block ("TySh" data).
struct TextSpec {
  double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;
  std::string text;         // UTF-8; written as the "Txt " item
  std::string engine_data;  // raw EngineData bytes; empty: no item
  std::optional<std::array<double, 4>> bounds;        // left, top, right, bottom
  std::optional<std::array<double, 4>> bounding_box;  // left, top, right, bottom
  std::optional<std::string> warp_style;              // "warpNone", "warpArc", ...
  double warp_value = 0;
  std::string warp_rotate = "Hrzn";
};
Bytes tysh(const TextSpec& t);
Block tysh_block(const TextSpec& t);

// EngineData helpers: a style run and a paragraph run.
struct Style {
  std::optional<int> font;
  std::optional<double> size;
  std::optional<std::array<double, 4>> color;  // a, r, g, b fractions
  std::optional<int> caps;
  std::optional<double> tracking, leading, baseline, hscale, vscale, kerning;
  std::optional<bool> bold, italic, auto_leading;
};
struct EngineSpec {
  std::vector<std::string> fonts;
  std::vector<std::pair<int, Style>> runs;              // length, style
  std::vector<std::pair<int, std::optional<int>>> paras;  // length, justification
  std::optional<int> shape_type;                          // 0 point, 1 paragraph
};
std::string engine_data(const EngineSpec& e);
// An EngineData string literal: "(" + FE FF + UTF-16BE with \ escapes + ")".
std::string engine_string(const std::string& utf8);

// ---------------------------------------------------------------- document

struct Merged {
  Comp comp = Comp::Raw;  // Raw and Rle are the readable ones
  std::vector<Bytes> planes;  // one per channel, width x height each
  std::optional<Bytes> raw;   // the whole section as stored (overrides)
};

struct Doc {
  std::uint32_t width = 1, height = 1;
  std::uint16_t version = 1;  // 2: PSB
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;     // 1 greyscale, 3 RGB, 4 CMYK
  std::uint16_t channels = 3;
  std::vector<Layer> layers;
  bool negative_count = false;  // merged alpha
  bool no_layer_section = false;  // layer and mask length 0
  Bytes image_resources;
  std::optional<Merged> merged;  // absent: raw white planes... none (empty section)
  bool psb() const { return version == 2; }
};

Bytes write(const Doc& d);

// 3.5 MB declaring a 30000 x 30000 layer whose four ZIP planes are zeros:
// inflating what it declares would draw far past the decoding budget its
// size allows.
Doc zip_zeros_document();

// Little helpers for tests.
Bytes rgba_fill(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
std::u16string u16(const std::string& utf8);

}  // namespace psdw
