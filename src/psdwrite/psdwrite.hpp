#pragma once
// The layered-document request. This edition carries no layered-document
// encoder: the command reads its arguments and answers with a fixed refusal.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace psdwrite {

// The fixed refusal of every request that would write a layered document or
// hand work to an external editor, which this edition does not drive.
inline constexpr const char* kRefusal = "Bản này không mở tài nguyên trong Photoshop được.";

struct PsdLayerIn {
  std::string name;
  std::string group;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string png;
};

// Accepts the record as an object with the five keys or as an array in the
// same order; all five are required.
void from_json(const nlohmann::json& j, PsdLayerIn& out);

std::expected<std::string, std::string> write_layered_psd(const std::string& dir, const std::string& name,
                                                          std::uint32_t width, std::uint32_t height,
                                                          const std::vector<PsdLayerIn>& layers,
                                                          const std::string& flat);

}  // namespace psdwrite
