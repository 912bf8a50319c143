#pragma once
// Writing library records for the page: an absent value is written as null.
#include <optional>

#include <nlohmann/json.hpp>

namespace resource {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace resource
