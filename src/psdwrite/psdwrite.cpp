#include "psdwrite/psdwrite.hpp"

#include <limits>
#include <stdexcept>

namespace psdwrite {

namespace {
const char* const kKeys[] = {"name", "group", "x", "y", "png"};

std::int32_t as_i32(const nlohmann::json& v, const char* key) {
  if (!v.is_number_integer()) throw std::invalid_argument(std::string("invalid type for `") + key + "`, expected i32");
  auto n = v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
    throw std::invalid_argument(std::string("invalid value for `") + key + "`, expected i32");
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    throw std::invalid_argument(std::string("invalid value for `") + key + "`, expected i32");
  return static_cast<std::int32_t>(n);
}

std::string as_text(const nlohmann::json& v, const char* key) {
  if (!v.is_string()) throw std::invalid_argument(std::string("invalid type for `") + key + "`, expected a string");
  return v.get<std::string>();
}
}  // namespace

void from_json(const nlohmann::json& j, PsdLayerIn& out) {
  const nlohmann::json* f[5];
  if (j.is_array()) {
    if (j.size() != 5) throw std::invalid_argument("invalid length " + std::to_string(j.size()) + ", expected struct PsdLayerIn with 5 elements");
    for (int i = 0; i < 5; ++i) f[i] = &j[i];
  } else if (j.is_object()) {
    for (int i = 0; i < 5; ++i) {
      auto it = j.find(kKeys[i]);
      if (it == j.end()) throw std::invalid_argument(std::string("missing field `") + kKeys[i] + "`");
      f[i] = &*it;
    }
  } else {
    throw std::invalid_argument("invalid type, expected struct PsdLayerIn");
  }
  out.name = as_text(*f[0], "name");
  out.group = as_text(*f[1], "group");
  out.x = as_i32(*f[2], "x");
  out.y = as_i32(*f[3], "y");
  out.png = as_text(*f[4], "png");
}

std::expected<std::string, std::string> write_layered_psd(const std::string&, const std::string&, std::uint32_t,
                                                          std::uint32_t, const std::vector<PsdLayerIn>&,
                                                          const std::string&) {
  return std::unexpected(std::string("Bản này không mở tài nguyên trong Photoshop được."));
}

}  // namespace psdwrite
