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
// The same reading of a text the caller gives up: a long string in it is
// decoded over the text itself and keeps its storage (no second copy of a
// hundred-megabyte argument).
std::optional<nlohmann::json> parse_json_buffer(std::string&& text);

// Appends `s` as a JSON string (quoted, escaped; invalid UTF-8 becomes
// U+FFFD). The text is also a valid script string literal.
void write_json_string(std::string_view s, std::string& out);

}  // namespace lib
