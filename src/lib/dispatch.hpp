#pragma once
// The command dispatcher: maps a command name to its routine, reads the
// routine's arguments from the call's JSON object, runs it on the UI thread
// or as a task of the runtime, and answers.
#include <array>
#include <cstddef>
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

#include "base/fields.hpp"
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

// Whether the argument `key` names a file or folder, or a name that becomes
// part of one (ids, keys, file and folder names). Every text such an
// argument holds, at any depth (lists, pairs, records), is refused when it
// contains a NUL byte: the system would cut the path short there.
bool is_path_key(std::string_view key);

// The problem text of a path or name argument holding a NUL byte, or
// nothing when `value` holds none.
std::optional<std::string> nul_problem(const json& value);

// Reads typed arguments by key with the one JSON reader (base/fields.hpp)
// plus channels. The texts of a failed read follow the form
// "invalid args `key` for command `name`: <problem>".
class Args {
 public:
  Args(std::string_view command, const json& obj) : command_(command), obj_(obj) {}

  // Refuses a NUL byte in the argument `key` when it is a path or name.
  void check_path(const char* key) const;

  template <class T>
  T get(const char* key) const {
    check_path(key);
    try {
      if constexpr (std::is_same_v<T, runtime::Channel>) {
        const json& v = base::read_field<json>(obj_, key);
        if (!runtime::Channel::is_channel_json(v))
          throw base::FieldError("invalid type: " + base::describe(v) + ", expected a channel");
        return runtime::Channel::from_json(v);
      } else {
        return base::read_field<T>(obj_, key);
      }
    } catch (const base::FieldError& e) {
      fail(key, e.what());
    }
  }

  const json& raw() const { return obj_; }
  std::string_view command() const { return command_; }

  [[noreturn]] void fail(const char* key, const std::string& problem) const;

 private:
  std::string_view command_;
  const json& obj_;
};

namespace detail {
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
}  // namespace detail

// Binds a call's arguments and returns the work to run. Binding runs on the
// calling thread before anything else, so a bad argument fails the call
// without running the routine.
using Work = std::function<Result()>;
using Binder = std::function<Work(const Args&)>;

struct Command {
  std::string_view name;
  Runs runs;
  Binder bind;
  // The argument keys in the order they are read.
  std::vector<const char*> keys;
};

// The command table, in the order of the given command list.
const std::vector<Command>& command_table();

// Dispatches one call. Returns false when no command has that name (the
// shell then fails the call); otherwise `reply` is called exactly once,
// from the UI thread for synchronous commands or from a worker.
bool invoke_handler(const std::string& name, const json& args, Reply reply);

// Routine results to JSON: values are serialised, nothing becomes null,
// failures keep their text. `to_result` takes whatever a routine returns:
// std::expected<T, std::string>, std::optional<T>, or a plain value.
inline Result ok() { return Answer(nullptr); }

template <class T>
Result to_result(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Result>) {
    return std::forward<T>(value);
  } else if constexpr (detail::is_expected<V>::value) {
    if (!value) return std::unexpected(std::move(value.error()));
    if constexpr (std::is_void_v<typename V::value_type>) {
      return ok();
    } else {
      return to_result(std::move(*value));
    }
  } else if constexpr (base::detail::is_optional<V>::value) {
    if (!value) return ok();
    return to_result(std::move(*value));
  } else {
    return Answer(std::forward<T>(value));
  }
}

namespace detail {
// Reads every argument in key order (a braced list is evaluated left to
// right), then hands the work that calls the routine with them.
template <class R, class... P, std::size_t N, std::size_t... I>
Work bind(const Args& a, R (*routine)(P...), const std::array<const char*, N>& keys, std::index_sequence<I...>) {
  std::tuple<std::remove_cvref_t<P>...> values{a.get<std::remove_cvref_t<P>>(keys[I])...};
  return [routine, values = std::move(values)]() -> Result {
    if constexpr (std::is_void_v<R>) {
      std::apply(routine, values);
      return ok();
    } else {
      return to_result(std::apply(routine, values));
    }
  };
}
}  // namespace detail

// One entry of the command table: the command `name` runs `routine` with
// the arguments read under `keys`, one key per parameter and in the same
// order, each read as its parameter's type (a `const std::string&`
// parameter reads a string, `std::optional<T>` may be missing or null,
// `runtime::Channel` reads a channel, a record reads through its
// from_json). Its result goes through to_result.
//   cmd("open_project", Blocking, project::open_project, "path")
template <class R, class... P, class... K>
Command cmd(std::string_view name, Runs runs, R (*routine)(P...), K... keys) {
  static_assert(sizeof...(P) == sizeof...(K), "one argument key per parameter of the routine");
  static_assert((std::is_convertible_v<K, const char*> && ...), "argument keys are texts");
  return Command{name, runs,
                 [routine, keys = std::array<const char*, sizeof...(K)>{keys...}](const Args& a) {
                   return detail::bind(a, routine, keys, std::index_sequence_for<P...>{});
                 },
                 {keys...}};
}

}  // namespace lib
