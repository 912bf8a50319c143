#pragma once
// Text layers of Photoshop documents: the action-descriptor reader, the
// EngineData reader and their reading into the text fields of a layout
// text entry. Everything here is pure computation over bytes in memory and
// never reports an error: malformed input simply yields less.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace psdtext {

using ojson = nlohmann::ordered_json;

// ---------------------------------------------------------------- descriptors

struct DVal {
  // Declared here, defined where the type is complete: the value holds
  // lists of itself.
  DVal();
  enum class Kind { Num, Str, Enum, Bool, Obj, List, Raw, Other };
  Kind kind = Kind::Other;
  double num = 0;
  std::string str;  // Str text or Enum value
  bool b = false;
  std::vector<std::pair<std::string, DVal>> obj;
  std::vector<std::uint8_t> raw;

  // Look-up in an Obj by key, surrounding white space of both sides ignored;
  // the first occurrence wins. Null for other kinds or a missing key.
  const DVal* get(std::string_view key) const;
};

// A cursor over descriptor bytes; every read checks the remaining length.
struct Cur {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;

  std::optional<std::uint32_t> u32();
  std::optional<std::string> unicode();
  std::optional<std::string> key();
  std::optional<std::vector<std::pair<std::string, DVal>>> descriptor(int level);
  std::optional<DVal> value(std::string_view type, int level);

  std::uint64_t left() const { return data.size() - pos; }
  bool skip(std::uint64_t n);
};

// ---------------------------------------------------------------- EngineData

struct EVal {
  EVal();
  enum class Kind { Dict, Array, Num, Str, Bool, Name };
  Kind kind = Kind::Num;
  std::vector<std::pair<std::string, EVal>> dict;
  std::vector<EVal> arr;
  double num = 0;
  std::string str;  // Str or Name text
  bool b = false;

  // Exact-name look-up in a Dict; the first occurrence wins.
  const EVal* get(std::string_view name) const;
};

struct Eng {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
  // Bounds the number of values one block may produce, so a hostile block
  // cannot multiply its size in memory.
  std::uint64_t budget = 2'000'000;

  std::optional<EVal> value(int depth);
  std::string name();
  std::string string();

 private:
  void skip_ws();
};

// Parses EngineData text into its value tree, or nothing.
std::optional<EVal> parse_engine(std::span<const std::uint8_t> data);

// ---------------------------------------------------------------- text data

using Box = std::array<double, 4>;  // left, top, right, bottom

struct Warp {
  std::string style;
  double value = 0;
  std::string rotate;
};

struct TextData {
  std::optional<Box> bounding_box;
  std::optional<Box> bounds;
  std::string text;
  std::optional<Warp> warp;
  std::optional<EVal> engine;
  double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;

  // The text fields of a layout text entry; `canvas_h` in pixels.
  ojson style_fields(double canvas_h) const;
  // The text box as fractions of the canvas: x, y, w, h.
  std::optional<std::array<double, 4>> engine_box(double canvas_w, double canvas_h) const;
};

// Parses the data of a "TySh" block.
std::optional<TextData> parse_tysh(std::span<const std::uint8_t> block);

// Guesses a 90-degree rotation (+90 or -90) of a tall, narrow single line.
// `ink` holds the alpha sums of the left and right thirds of the text box.
std::optional<int> infer_rot90(const ojson& entry, std::optional<std::pair<double, double>> ink, double canvas_w,
                               double canvas_h);

// ---------------------------------------------------------------- helpers

// One string per character (code point) of `text`, cleaned (see the .cpp).
std::vector<std::string> clean_map(std::string_view text);
std::string clean_font(std::string_view name);
// A FillColor dict to "#rrggbb".
std::optional<std::string> color_of(const EVal& fill);

std::vector<std::optional<std::string>> font_names(const EVal& root);
struct StyleRuns {
  std::vector<double> lengths;
  std::vector<const EVal*> styles;  // StyleSheetData dicts
};
StyleRuns style_runs(const EVal& root);
StyleRuns para_runs(const EVal& root);  // ParagraphSheet Properties dicts
std::string para_align(const EVal* props);
std::optional<ojson> runs(const TextData& td, const EVal& root, const std::vector<std::string>& chars, double canvas_h);

// Rounds to `n` decimals, halves away from zero.
double round_to(double v, int n);

// UTF-8 text of UTF-16 big-endian bytes, bad sequences replaced by U+FFFD.
std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes);
// Valid UTF-8 with each maximal invalid subpart replaced (base::utf8_lossy).
inline std::string utf8_lossy(std::string_view s) { return base::utf8_lossy(s); }
// Unicode White_Space.
bool is_space(char32_t c);

}  // namespace psdtext
