#pragma once
// Typed values out of the JSON the page sends: command arguments and the
// records inside them, one reader for all. A value that does not fit throws
// FieldError whose text is the problem in fixed words ("missing field `x`",
// "invalid type: string \"a\", expected u32"); the dispatcher puts the
// argument and the command in front of it.
//
// Types read: std::string, bool, double, the integer types (range-checked),
// std::vector<T>, std::pair<A, B>, std::optional<T> (null or missing reads as
// nothing), nlohmann::json as it stands, and any record type with a
// from_json of its own (see Record).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace base {

using json = nlohmann::json;

struct FieldError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// A value as the problem texts name it: "null", "boolean `true`",
// "integer `3`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const json& v);

namespace detail {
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

[[noreturn]] inline void invalid(const json& v, const char* expected) {
  throw FieldError("invalid type: " + describe(v) + ", expected " + expected);
}

template <class T>
T integer(const json& v) {
  const char* expected = std::is_same_v<T, std::uint32_t>   ? "u32"
                         : std::is_same_v<T, std::uint64_t> ? "u64"
                         : std::is_same_v<T, std::int32_t>  ? "i32"
                         : std::is_same_v<T, std::int64_t>  ? "i64"
                         : std::is_same_v<T, std::uint8_t>  ? "u8"
                                                            : "an integer";
  if (!v.is_number_integer()) invalid(v, expected);
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      throw FieldError("invalid value: integer `" + std::to_string(u) + "`, expected " + expected);
    return static_cast<T>(u);
  }
  auto s = v.get<std::int64_t>();
  const bool fits = std::is_unsigned_v<T>
                        ? s >= 0 && static_cast<std::uint64_t>(s) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                        : s >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                              s <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
  if (!fits)
    throw FieldError("invalid value: integer `" + std::to_string(s) + "`, expected " + expected);
  return static_cast<T>(s);
}
}  // namespace detail

// `v` as a T (not an optional: see read_field).
template <class T>
T read_value(const json& v) {
  if constexpr (std::is_same_v<T, json>) {
    return v;
  } else if constexpr (detail::is_optional<T>::value) {
    if (v.is_null()) return std::nullopt;
    return read_value<typename T::value_type>(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) detail::invalid(v, "a string");
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) detail::invalid(v, "a boolean");
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) detail::invalid(v, "f64");
    return v.get<double>();
  } else if constexpr (std::is_integral_v<T>) {
    return detail::integer<T>(v);
  } else if constexpr (detail::is_vector<T>::value) {
    if (!v.is_array()) detail::invalid(v, "a sequence");
    T out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(read_value<typename T::value_type>(e));
    return out;
  } else if constexpr (detail::is_pair<T>::value) {
    if (!v.is_array() || v.size() != 2) detail::invalid(v, "a tuple of size 2");
    return T{read_value<typename T::first_type>(v[0]), read_value<typename T::second_type>(v[1])};
  } else {
    // Records: the type's own from_json words the problem.
    try {
      return v.get<T>();
    } catch (const FieldError&) {
      throw;
    } catch (const std::exception& e) {
      throw FieldError(e.what());
    }
  }
}

// The field `key` of the object `obj` as a T. A missing field (or `obj` not
// an object) is "missing field `key`", unless T is an optional.
template <class T>
T read_field(const json& obj, const char* key) {
  const json* v = nullptr;
  if (obj.is_object())
    if (auto it = obj.find(key); it != obj.end()) v = &*it;
  if constexpr (detail::is_optional<T>::value) {
    if (!v) return std::nullopt;
  } else {
    if (!v) throw FieldError(std::string("missing field `") + key + "`");
  }
  return read_value<T>(*v);
}

// A record as the page sends one: an object with the named fields, or an
// array holding exactly those fields in order. In a from_json:
//   base::Record r(j, "ExportFile", {"name", "b64", "dpi"});
//   out.name = r.get<std::string>("name");
//   out.dpi = r.get<std::optional<std::uint32_t>>("dpi");
class Record {
 public:
  Record(const json& j, const char* type, std::initializer_list<const char*> fields);

  template <class T>
  T get(const char* field) const {
    if (!j_.is_array()) return read_field<T>(j_, field);
    return read_value<T>(j_[index(field)]);
  }

 private:
  std::size_t index(const char* field) const;

  const json& j_;
  std::vector<const char*> fields_;
};

}  // namespace base
