// Prompt parts: the page's tagged records and the service's request form.
#include <algorithm>

#include "ai/ai.hpp"
#include "base/fields.hpp"
#include "preview/preview.hpp"

namespace ai {

namespace {

constexpr std::string_view kBase64Mark = "base64,";

json image_part(std::string base64) {
  return json{{"inlineData", json{{"data", std::move(base64)}, {"mimeType", "image/jpeg"}}}};
}

// The text after the first "base64," of a data URI, or the whole text.
std::string after_base64_mark(const std::string& s) {
  // Without the mark the text passes through whole: both "data:image/jpeg;base64,AAAA" and plain
  // "AAAA" give "AAAA".
  auto at = s.find(kBase64Mark);
  return at == std::string::npos ? s : s.substr(at + kBase64Mark.size());
}

}  // namespace

// Reads only the fields that belong to the given kind; the other members of p keep what they held.
// A missing or ill-typed field throws FieldError.
void from_json(const json& j, Part& p) {
  if (!j.is_object()) throw base::FieldError("invalid type: " + base::describe(j) + ", expected internally tagged enum Part");
  const std::string kind = base::read_field<std::string>(j, "kind");
  if (kind == "text") {
    p.kind = Part::Kind::Text;
    p.text = base::read_field<std::string>(j, "text");
  } else if (kind == "path") {
    p.kind = Part::Kind::Path;
    p.path = base::read_field<std::string>(j, "path");
    p.max = base::read_field<std::uint32_t>(j, "max");
  } else if (kind == "jpeg") {
    p.kind = Part::Kind::Jpeg;
    p.data = base::read_field<std::string>(j, "data");
  } else {
    throw base::FieldError("unknown variant `" + kind + "`, expected one of `text`, `path`, `jpeg`");
  }
}

std::expected<json, std::string> part_json(const Part& p) {
  switch (p.kind) {
    case Part::Kind::Text:
      return json{{"text", p.text}};
    case Part::Kind::Jpeg:
      return image_part(after_base64_mark(p.data));
    case Part::Kind::Path: {
      // Brings the wanted side into 64 to 3072 before the picture is made: 0 becomes 64, 1000
      // stays, 5000 becomes 3072.
      const std::uint32_t side = std::min<std::uint32_t>(std::max<std::uint32_t>(p.max, 64), 3072);
      auto uri = preview::file_jpeg_data_uri(p.path, side, 88);
      if (!uri) return std::unexpected(uri.error());
      return image_part(after_base64_mark(*uri));
    }
  }
  // Reached only when kind holds a value outside the three cases.
  return std::unexpected(std::string("unknown part"));
}

// Keeps the order of the parts. The first part that fails ends the call with its error and drops
// those already converted; an empty list gives an empty array, not null.
std::expected<json, std::string> parts_json(const std::vector<Part>& parts) {
  json out = json::array();
  for (const auto& p : parts) {
    auto j = part_json(p);
    if (!j) return std::unexpected(j.error());
    out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace ai
