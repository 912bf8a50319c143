#pragma once
// The command dispatcher: maps a command name to its routine, reads the
// routine's arguments from the call's JSON object, runs it on the UI thread
// or as a task of the runtime, and answers.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/runtime.hpp"

namespace lib {

using json = nlohmann::json;
// Answers keep their keys in the order the routines wrote them.
using Answer = nlohmann::ordered_json;
using Result = std::expected<Answer, std::string>;
using Reply = std::function<void(Result)>;

// How a command runs: on the UI thread, as a task of the worker pool, or on
// a blocking worker (long file and image work).
enum class Runs { Sync, Async, Blocking };

// Thrown only inside the dispatcher while arguments are read.
struct ArgError {
  std::string text;
};

// Reads typed arguments by key. The texts of a failed read follow the form
// "invalid args `key` for command `name`: <problem>".
class Args {
 public:
  Args(std::string_view command, const json& obj) : command_(command), obj_(obj) {}

  template <class T>
  T get(const char* key) const {
    const json* v = find(key);
    if constexpr (is_optional<T>::value) {
      if (!v || v->is_null()) return std::nullopt;
      return convert<typename T::value_type>(key, *v);
    } else {
      if (!v) fail(key, std::string("missing field `") + key + "`");
      return convert<T>(key, *v);
    }
  }

  const json& raw() const { return obj_; }
  std::string_view command() const { return command_; }

  [[noreturn]] void fail(const char* key, const std::string& problem) const;

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};
  template <class T>
  struct is_vector : std::false_type {};
  template <class T>
  struct is_vector<std::vector<T>> : std::true_type {};
  template <class T>
  struct is_pair : std::false_type {};
  template <class A, class B>
  struct is_pair<std::pair<A, B>> : std::true_type {};

  const json* find(const char* key) const;
  static std::string describe(const json& v);

  template <class T>
  T convert(const char* key, const json& v) const {
    if constexpr (std::is_same_v<T, json>) {
      return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) fail(key, "invalid type: " + describe(v) + ", expected a string");
      return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) fail(key, "invalid type: " + describe(v) + ", expected a boolean");
      return v.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
      if (!v.is_number()) fail(key, "invalid type: " + describe(v) + ", expected f64");
      return v.get<double>();
    } else if constexpr (std::is_integral_v<T>) {
      return integer<T>(key, v);
    } else if constexpr (std::is_same_v<T, runtime::Channel>) {
      if (!runtime::Channel::is_channel_json(v)) fail(key, "invalid type: " + describe(v) + ", expected a channel");
      return runtime::Channel::from_json(v);
    } else if constexpr (is_vector<T>::value) {
      if (!v.is_array()) fail(key, "invalid type: " + describe(v) + ", expected a sequence");
      T out;
      out.reserve(v.size());
      for (const auto& e : v) out.push_back(convert<typename T::value_type>(key, e));
      return out;
    } else if constexpr (is_pair<T>::value) {
      if (!v.is_array() || v.size() != 2)
        fail(key, "invalid type: " + describe(v) + ", expected a tuple of size 2");
      return T{convert<typename T::first_type>(key, v[0]), convert<typename T::second_type>(key, v[1])};
    } else {
      // Records: the type's own from_json (nlohmann) describes the problem.
      try {
        return v.get<T>();
      } catch (const std::exception& e) {
        fail(key, e.what());
      }
    }
  }

  template <class T>
  T integer(const char* key, const json& v) const {
    const char* expected = std::is_same_v<T, std::uint32_t>   ? "u32"
                           : std::is_same_v<T, std::uint64_t> ? "u64"
                           : std::is_same_v<T, std::int32_t>  ? "i32"
                           : std::is_same_v<T, std::int64_t>  ? "i64"
                           : std::is_same_v<T, std::uint8_t>  ? "u8"
                                                              : "an integer";
    if (v.is_number_integer()) {
      if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          fail(key, "invalid value: integer `" + std::to_string(u) + "`, expected " + expected);
        return static_cast<T>(u);
      }
      auto s = v.get<std::int64_t>();
      if ((std::is_unsigned_v<T> && s < 0) ||
          (std::is_signed_v<T> && (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                                   s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))))
        fail(key, "invalid value: integer `" + std::to_string(s) + "`, expected " + expected);
      return static_cast<T>(s);
    }
    fail(key, "invalid type: " + describe(v) + ", expected " + expected);
  }

  std::string_view command_;
  const json& obj_;
};

// Binds a call's arguments and returns the work to run. Binding runs on the
// calling thread before anything else, so a bad argument fails the call
// without running the routine.
using Work = std::function<Result()>;
using Binder = std::function<Work(const Args&)>;

struct Command {
  std::string_view name;
  Runs runs;
  Binder bind;
};

// The command table, in the order of the given command list.
const std::vector<Command>& command_table();

// Dispatches one call. Returns false when no command has that name (the
// shell then fails the call); otherwise `reply` is called exactly once,
// from the UI thread for synchronous commands or from a worker.
bool invoke_handler(const std::string& name, const json& args, Reply reply);

// Routine results to JSON: values are serialised, nothing becomes null,
// failures keep their text.
inline Result ok() { return Answer(nullptr); }
template <class T>
Result to_result(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  if constexpr (std::is_void_v<T>) {
    return Answer(nullptr);
  } else {
    return Answer(std::move(*r));
  }
}
inline Result to_result(std::expected<void, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Answer(nullptr);
}

// The fixed refusal of the commands that would hand work to an external
// editor this edition does not drive.
inline constexpr const char* kRefusal = "Bản này không mở tài nguyên trong Photoshop được.";

}  // namespace lib
