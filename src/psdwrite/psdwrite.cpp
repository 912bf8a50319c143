/*
 * Converts a JSON record into a layer value and answers a request to write a layered document with
 * the same refusal text as an error. The request's arguments are left unnamed and unread, so no
 * file is created.
 */
#include "psdwrite/psdwrite.hpp"

#include "base/fields.hpp"

namespace psdwrite {

void from_json(const nlohmann::json& j, PsdLayerIn& out) {
  base::Record r(j, "PsdLayerIn", {"name", "group", "x", "y", "png"});
  out.name = r.get<std::string>("name");
  out.group = r.get<std::string>("group");
  out.x = r.get<std::int32_t>("x");
  out.y = r.get<std::int32_t>("y");
  out.png = r.get<std::string>("png");
}

std::expected<std::string, std::string> write_layered_psd(const std::string&, const std::string&, std::uint32_t,
                                                          std::uint32_t, const std::vector<PsdLayerIn>&,
                                                          const std::string&) {
  return std::unexpected(std::string(kRefusal));
}

}  // namespace psdwrite
