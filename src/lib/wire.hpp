#pragma once
// JSON text of the bridge between the page and the core. Calls and answers
// can be a hundred megabytes (base64 files for export), so strings are
// scanned in runs rather than byte by byte; the result is the same value the
// general JSON library reads and writes.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lib {

// Appends the compact JSON text of `v`. Invalid UTF-8 in strings becomes
// U+FFFD; object keys keep the value's own order.
void write_json(const nlohmann::json& v, std::string& out);
void write_json(const nlohmann::ordered_json& v, std::string& out);
std::string to_json_text(const nlohmann::json& v);
std::string to_json_text(const nlohmann::ordered_json& v);

// Reads one JSON value (surrounding white space allowed); nothing when the
// text is not valid JSON. Invalid UTF-8 in strings becomes U+FFFD.
std::optional<nlohmann::json> parse_json_text(std::string_view text);

}  // namespace lib
