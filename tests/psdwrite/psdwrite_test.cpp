/*
 * Checks that write_layered_psd turns down requests in two distinct ways and leaves the disk
 * untouched. A well-formed request gets the fixed refusal text, while a malformed one gets a text
 * that names the argument and what is wrong with it. Most calls go through the command dispatcher,
 * so argument decoding is covered as well as the routine behind it. The output folder lies below a
 * path that does not exist, which makes any folder creation visible.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>

#include "lib/dispatch.hpp"
#include "psdwrite/psdwrite.hpp"
#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using lib::json;

// Held as a std::string so that it can be compared with error texts and measured.
const std::string kRefusal = psdwrite::kRefusal;

lib::Result call(const json& args) { return testsupport::call_command("write_layered_psd", args); }

// `root` does not exist: a refused request must not create it.
struct Scratch {
  // dir must be declared before root, because root's initialiser reads dir.path() and members are
  // initialised in declaration order.
  testsupport::TempDir dir;
  fs::path root = dir.path() / "root";
};

// Gives a complete, valid request; tests then damage one part of it at a time.
json request(const fs::path& dir, json layers) {
  return {{"dir", dir.string()}, {"name", "design.psd"}, {"width", 1200}, {"height", 800},
          {"layers", std::move(layers)}, {"flat", "iVBORw0KGgo="}};
}

TEST(WriteLayeredPsd, ValidRequestsFailWithTheFixedTextAndCreateNothing) {
  Scratch s;
  const fs::path dir = s.root / "out";
  const json layer_obj = {{"name", "Ảnh"}, {"group", ""}, {"x", -20}, {"y", 40}, {"png", "iVBORw0KGgo="}};
  // A layer may also be an array of its five fields in the order name, group, x, y, png. The
  // coordinates are the two ends of the signed 32-bit range, which must still be accepted.
  const json layer_arr = json::array({"Chữ", "Nhóm 1", 2147483647, -2147483648LL, ""});
  for (const json& layers : {json::array(), json::array({layer_obj}), json::array({layer_obj, layer_arr, layer_obj})}) {
    auto r = call(request(dir, layers));
    ASSERT_FALSE(r) << layers.dump();
    EXPECT_EQ(r.error(), kRefusal);
  }
  // The length is counted in bytes and pins the text against accidental edits.
  EXPECT_EQ(kRefusal.size(), 61u);
  EXPECT_FALSE(fs::exists(s.root));
}

TEST(WriteLayeredPsd, RoutineRefusesDirectly) {
  Scratch s;
  // Called without the dispatcher, so the refusal is shown to come from the routine itself and not
  // from argument decoding.
  auto r = psdwrite::write_layered_psd((s.root / "d").string(), "a.psd", 10, 10, {}, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRefusal);
  EXPECT_FALSE(fs::exists(s.root));
}

TEST(WriteLayeredPsd, BadArgumentsFailWithTheArgumentText) {
  Scratch s;
  struct Row {
    // An empty string removes nothing, for rows that damage the layers instead.
    const char* drop;  // key removed from a valid request
    json layers;       // replaces the layers when not null
    const char* text;
  };
  const Row rows[] = {
      {"width", nullptr, "invalid args `width` for command `write_layered_psd`: missing field `width`"},
      {"flat", nullptr, "invalid args `flat` for command `write_layered_psd`: missing field `flat`"},
      {"", json::array({json{{"name", "a"}, {"group", ""}, {"x", 0}, {"y", 0}}}),
       "invalid args `layers` for command `write_layered_psd`: missing field `png`"},
      {"", json::array({json::array({"a", "", 0, 0})}),
       "invalid args `layers` for command `write_layered_psd`: invalid length 4, expected struct PsdLayerIn with 5 elements"},
      {"", json::array({json{{"name", "a"}, {"group", ""}, {"x", 2147483648LL}, {"y", 0}, {"png", ""}}}),
       "invalid args `layers` for command `write_layered_psd`: invalid value: integer `2147483648`, expected i32"},
  };
  for (const auto& row : rows) {
    // A null in the row stands for an empty layer list, so that only the dropped key is wrong.
    json args = request(s.root / "out", row.layers.is_null() ? json::array() : row.layers);
    if (*row.drop) args.erase(row.drop);
    auto r = call(args);
    ASSERT_FALSE(r) << row.text;
    // Errors inside a layer are reported under the outer argument `layers`, not under the layer's
    // field. 2147483648 is one above the largest i32.
    EXPECT_EQ(r.error(), row.text);
  }
  json neg = request(s.root / "out", json::array());
  // Height is unsigned, so -1 has to fail while decoding and must not wrap round to a huge value.
  neg["height"] = -1;
  auto r = call(neg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid args `height` for command `write_layered_psd`: invalid value: integer `-1`, expected u32");
  EXPECT_FALSE(fs::exists(s.root));
}

}  // namespace
