// The one JSON reader of arguments and records: the problem texts.
#include <gtest/gtest.h>

#include <functional>

#include "base/fields.hpp"

namespace {

using base::json;

struct Pt {
  std::string name;
  std::int32_t x = 0;
  std::optional<std::uint32_t> dpi;
};

// The list of names also fixes the positions used when the record comes as an array, so its order
// is part of the format.
void from_json(const json& j, Pt& p) {
  base::Record r(j, "Pt", {"name", "x", "dpi"});
  p.name = r.get<std::string>("name");
  p.x = r.get<std::int32_t>("x");
  p.dpi = r.get<std::optional<std::uint32_t>>("dpi");
}

// Returns an empty string when the read succeeds. Exceptions of other types pass through and fail
// the test.
std::string problem(const std::function<void()>& read) {
  try {
    read();
  } catch (const base::FieldError& e) {
    return e.what();
  }
  return "";
}

TEST(Fields, ProblemTexts) {
  // A wrong kind of value is an "invalid type", a right kind out of range an "invalid value": 1.5
  // against 256 for the unsigned types. Note the braces: json({"a", 1}) is an array of two,
  // json{{"x", 1}} an object. The array of two is refused although only the optional dpi is
  // absent.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { base::read_field<std::string>(json{{"a", 1}}, "b"); }, "missing field `b`"},
      {[] { base::read_field<std::string>(json::array(), "b"); }, "missing field `b`"},
      {[] { base::read_value<std::string>(json(true)); }, "invalid type: boolean `true`, expected a string"},
      {[] { base::read_value<bool>(json("yes")); }, "invalid type: string \"yes\", expected a boolean"},
      {[] { base::read_value<double>(json::object()); }, "invalid type: map, expected f64"},
      {[] { base::read_value<std::uint32_t>(json(1.5)); }, "invalid type: floating point `1.5`, expected u32"},
      {[] { base::read_value<std::uint8_t>(json(256)); }, "invalid value: integer `256`, expected u8"},
      {[] { base::read_value<std::int32_t>(json(-2147483649LL)); }, "invalid value: integer `-2147483649`, expected i32"},
      {[] { base::read_value<std::vector<std::string>>(json("a")); }, "invalid type: string \"a\", expected a sequence"},
      {[] { base::read_value<std::pair<int, int>>(json({1, 2, 3})); }, "invalid type: sequence, expected a tuple of size 2"},
      {[] { base::read_value<Pt>(json({"a", 1})); }, "invalid length 2, expected struct Pt with 3 elements"},
      {[] { base::read_value<Pt>(json("a")); }, "invalid type, expected struct Pt"},
      {[] { base::read_value<Pt>(json{{"x", 1}}); }, "missing field `name`"},
      {[] { base::read_value<Pt>(json{{"name", "a"}, {"x", 1}, {"dpi", -1}}); }, "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& [read, want] : cases) EXPECT_EQ(problem(read), want);
}

TEST(Fields, RecordsAsObjectsOrArrays) {
  auto a = base::read_value<Pt>(json{{"name", "a"}, {"x", -3}});
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.x, -3);
  EXPECT_FALSE(a.dpi);
  // An array has to fill all three places, so a record without a dpi carries null there.
  auto b = base::read_value<std::vector<Pt>>(json::array({json::array({"b", 4, 300}), json::array({"c", 0, nullptr})}));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].dpi, 300u);
  EXPECT_FALSE(b[1].dpi);
  // Null reads as no value, just as the absent dpi did above.
  EXPECT_EQ(base::read_field<std::optional<std::string>>(json{{"k", nullptr}}, "k"), std::nullopt);
}

}  // namespace
