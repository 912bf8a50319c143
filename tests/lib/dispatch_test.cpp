/*
 * Sends JSON arguments to commands by name and compares the answers, the exact error texts and the
 * traces left on disk. The first part goes through the real command table, using call, which wraps
 * testsupport::call_command. The second part builds single entries with lib::cmd around small
 * local routines and runs them directly, without the table. There g_runs shows whether a routine
 * was reached or its arguments were refused first.
 */
#include "lib/dispatch.hpp"

#include <future>
#include <set>

#include <gtest/gtest.h>

#include "applog/applog.hpp"
#include "import/import.hpp"
#include "psdwrite/psdwrite.hpp"
#include "support/env.hpp"
#include "support/dispatch_call.hpp"

using lib::json;

namespace {
// Calls a command and waits for its answer, whichever thread gives it.
struct Answer {
  bool known = false;
  // Starts as a successful null, because lib::Result needs a value or an error from the start.
  lib::Result result = json(nullptr);
};

Answer call(const std::string& name, const json& args) { return Answer{true, testsupport::call_command(name, args)}; }
}  // namespace

TEST(Dispatch, UnknownNameIsNotHandled) {
  bool answered = false;
  // For an unknown name the false return is the only signal. The reply is not called, so the
  // caller has to produce an answer itself.
  auto reply = [&](lib::Result) { answered = true; };
  EXPECT_FALSE(lib::invoke_handler("no_such_command", json::object(), reply));
  EXPECT_FALSE(lib::invoke_handler("App_Log", json{{"line", "x"}}, reply));  // names are case-sensitive
  EXPECT_FALSE(answered);
}

TEST(Dispatch, ArgumentErrorsNameTheKeyAndCommand) {
  struct Case {
    const char* cmd;
    json args;
    const char* want;
  };
  // Missing, wrong type and out of range are three different texts. The string "10" is not
  // converted to a number and fails on its type, while -1 is an integer and fails on its value,
  // since u32 can't hold it.
  const Case cases[] = {
      {"app_log", json::object(), "invalid args `line` for command `app_log`: missing field `line`"},
      {"app_log", json{{"line", 5}}, "invalid args `line` for command `app_log`: invalid type: integer `5`, expected a string"},
      {"app_log", json{{"line", nullptr}}, "invalid args `line` for command `app_log`: invalid type: null, expected a string"},
      {"write_layered_psd",
       json{{"dir", "/tmp"}, {"name", "a"}, {"height", 10}, {"layers", json::array()}, {"flat", ""}},
       "invalid args `width` for command `write_layered_psd`: missing field `width`"},
      {"write_layered_psd",
       json{{"dir", "/tmp"}, {"name", "a"}, {"width", "10"}, {"height", 10}, {"layers", json::array()}, {"flat", ""}},
       "invalid args `width` for command `write_layered_psd`: invalid type: string \"10\", expected u32"},
      {"write_layered_psd",
       json{{"dir", "/tmp"}, {"name", "a"}, {"width", -1}, {"height", 10}, {"layers", json::array()}, {"flat", ""}},
       "invalid args `width` for command `write_layered_psd`: invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args);
    ASSERT_TRUE(a.known);
    ASSERT_FALSE(a.result.has_value()) << c.want;
    EXPECT_EQ(a.result.error(), c.want);
  }
}

TEST(Dispatch, AppLogWithoutLineWritesNothing) {
  testsupport::TestDataDir t;
  applog::reset_js_lines_for_tests();
  // The key is text, not line, so reading the arguments fails and the log file is not even
  // created.
  call("app_log", json{{"text", "x"}});
  EXPECT_FALSE(std::filesystem::exists(t.path() / "logs" / "app.log"));
  auto a = call("app_log", json{{"line", "hello"}, {"extra", 1}});  // unread keys are ignored
  ASSERT_TRUE(a.result.has_value());
  EXPECT_TRUE(a.result->is_null());
  EXPECT_TRUE(std::filesystem::exists(t.path() / "logs" / "app.log"));
}

TEST(Dispatch, AiProviderAnswersServerWhateverTheArguments) {
  // Null and an array are not argument objects at all, yet they pass, because this command answers
  // without reading any argument.
  for (const json& args : {json::object(), json{{"name", 3}}, json(nullptr), json::array()}) {
    auto a = call("ai_provider", args);
    ASSERT_TRUE(a.result.has_value());
    EXPECT_EQ(*a.result, json("server"));
  }
}

TEST(Dispatch, FixedRefusalsAfterArgumentsAreRead) {
  testsupport::TempDir tmp;
  auto target = tmp.path() / "not-created";
  json layer = {{"name", "L"}, {"group", ""}, {"x", 0}, {"y", -4}, {"png", ""}};
  // A layer may also come as an array, with the values in the order of the keys above: name,
  // group, x, y, png.
  json layer_array = json::array({"L2", "G", 5, 6, ""});
  struct Case {
    const char* cmd;
    json args;
  };
  const Case cases[] = {
      {"write_layered_psd", json{{"dir", target.string()}, {"name", "a"}, {"width", 10}, {"height", 10},
                                 {"layers", json::array({layer, layer_array})}, {"flat", ""}}},
      {"rebuild_pack_item", json{{"builderDir", "/b"}, {"kind", "layout"}, {"psd", "/p.psd"}, {"outDir", "/o"}, {"id", "x"}}},
      {"ai_set_provider", json{{"name", "local"}}},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args);
    ASSERT_FALSE(a.result.has_value()) << c.cmd;
    // Getting this text, and not an invalid args error, shows that the arguments were read in
    // full, including both layer forms and the negative y.
    EXPECT_EQ(a.result.error(), psdwrite::kRefusal);
  }
  // The refusal comes before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(target));

  // A missing argument is reported ahead of the fixed refusal.
  auto bad = call("ai_set_provider", json::object());
  EXPECT_EQ(bad.result.error(), "invalid args `name` for command `ai_set_provider`: missing field `name`");
}

TEST(Dispatch, SynchronousAnswers) {
  testsupport::TestDataDir t;
  auto dir = call("app_data_dir", json::object());
  EXPECT_EQ(*dir.result, json(t.path().string()));
  auto mem = call("total_memory_mb", json::object());
  // The amount depends on the machine, so only its type can be checked.
  EXPECT_TRUE(mem.result->is_number_unsigned());
}

TEST(Dispatch, TableNamesAreUnique) {
  std::set<std::string_view> names;
  // The second member of what insert returns is false when the name was already there. Of two
  // commands with one name, a search by name could reach only one.
  for (const auto& c : lib::command_table()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

TEST(Dispatch, AnswersKeepTheRecordsKeyOrder) {
  import::ImageMeta m;
  // Three fields are set and the rest keep their defaults, yet all ten keys must appear in the
  // answer.
  m.id = "a";
  m.path = "/p.jpg";
  m.name = "p.jpg";
  auto r = lib::to_result(std::expected<import::ImageMeta, std::string>(m));
  ASSERT_TRUE(r.has_value());
  std::vector<std::string> keys;
  // Walks the object in its stored order. A JSON object that sorts its keys would put capturedAt
  // first and fail here.
  for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "name", "width", "height", "ratio", "capturedAt", "thumb",
                                            "isBw", "stamp"}));
}

// ---------------------------------------------------------------- entries

namespace {
// Counts the runs of joined and nothing. It is not reset between tests, so a check has to compare
// it with an earlier reading.
int g_runs = 0;

// Has one parameter of each kind: required, optional and list. With x, 3 and p, q it returns
// x:3,p,q, and without n a dash takes the number's place. The text fail makes it return its own
// error, which must stay apart from argument errors.
std::expected<std::string, std::string> joined(const std::string& a, std::optional<std::uint32_t> n,
                                               const std::vector<std::string>& rest) {
  ++g_runs;
  if (a == "fail") return std::unexpected(std::string("failed: ") + a);
  std::string out = a + ":" + (n ? std::to_string(*n) : "-");
  for (const auto& r : rest) out += "," + r;
  return out;
}
void nothing(bool) { ++g_runs; }
std::optional<std::string> maybe(const std::string& key) { return key.empty() ? std::nullopt : std::optional(key); }
std::expected<void, std::string> done() { return {}; }
std::vector<int> numbers() { return {1, 2}; }

// Runs an entry without the table. Reading the arguments and calling the routine both happen
// inside the try, so an ArgError turns into an error result with the same text.
lib::Result run(const lib::Command& c, const json& args) {
  lib::Args a(c.name, args);
  try {
    return c.bind(a)();
  } catch (const lib::ArgError& e) {
    return std::unexpected(e.text);
  }
}
}  // namespace

// An entry reads its routine's parameters by key in order, typed by the
// signature; a bad argument fails before the routine runs.
TEST(CommandEntry, ReadsArgumentsFromTheSignature) {
  // The keys pair with the parameters of joined by position: a, then n, then rest.
  const auto entry = lib::cmd("joined", lib::Runs::Sync, joined, "a", "n", "rest");
  struct Case {
    json args;
    lib::Result want;
  };
  // Null and absent both leave n empty. When several arguments are bad, the first in key order is
  // reported: with a as 1, n as -1 and no rest, the error names a.
  const Case cases[] = {
      {json{{"a", "x"}, {"n", 3}, {"rest", {"p", "q"}}}, json("x:3,p,q")},
      {json{{"a", "x"}, {"n", nullptr}, {"rest", json::array()}}, json("x:-")},
      {json{{"a", "x"}, {"rest", json::array()}}, json("x:-")},
      {json{{"a", "fail"}, {"rest", json::array()}}, std::unexpected(std::string("failed: fail"))},
      {json{{"a", 1}, {"n", -1}}, std::unexpected(std::string(
                                      "invalid args `a` for command `joined`: invalid type: integer `1`, expected a string"))},
      {json{{"a", "x"}, {"n", -1}}, std::unexpected(std::string(
                                        "invalid args `n` for command `joined`: invalid value: integer `-1`, expected u32"))},
      {json{{"a", "x"}, {"rest", {1}}}, std::unexpected(std::string(
                                            "invalid args `rest` for command `joined`: invalid type: integer `1`, expected a string"))},
      {json{{"a", "x"}}, std::unexpected(std::string("invalid args `rest` for command `joined`: missing field `rest`"))},
  };
  for (const auto& c : cases) {
    const int before = g_runs;
    EXPECT_EQ(run(entry, c.args), c.want) << c.args.dump();
    // One run is expected for a success and also for the routine's own failure, whose text begins
    // with failed. An argument error must leave the count at zero.
    EXPECT_EQ(g_runs - before, c.want || c.want.error().starts_with("failed") ? 1 : 0) << c.args.dump();
  }
}

TEST(CommandEntry, ResultsBecomeAnswers) {
  // A void routine, an empty optional and a successful expected without a value all answer null.
  // An optional that holds a value answers with the value itself, and a vector becomes an array.
  EXPECT_EQ(run(lib::cmd("nothing", lib::Runs::Sync, nothing, "b"), json{{"b", true}}), json(nullptr));
  EXPECT_EQ(run(lib::cmd("maybe", lib::Runs::Sync, maybe, "k"), json{{"k", ""}}), json(nullptr));
  EXPECT_EQ(run(lib::cmd("maybe", lib::Runs::Sync, maybe, "k"), json{{"k", "v"}}), json("v"));
  EXPECT_EQ(run(lib::cmd("done", lib::Runs::Sync, done), json::object()), json(nullptr));
  EXPECT_EQ(run(lib::cmd("numbers", lib::Runs::Sync, numbers), json::object()), json({1, 2}));
}
