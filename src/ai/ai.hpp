#pragma once
// The AI assistant's core side: one client for the vendor's AI service,
// the prompt parts the page sends (texts, photo files, ready JPEGs), the
// text and image requests, photo data URIs and the built-in font catalogue.
//
// Every request belongs to one user action of the page, named by the
// operation id the page passes with it (`opId`); a request without one is
// refused before anything is sent, so no request borrows another action's
// id.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ai {

using json = nlohmann::json;

inline constexpr const char* kProvider = "server";
inline constexpr const char* kNoOp = R"({"error":"NO_OP"})";
inline constexpr const char* kSimulated = "Lỗi AI giả lập (VELMAR_TEST_AI_FAIL) — chỉ có ở cửa sổ thử";

// ---------------------------------------------------------------- client

// POSTs `body` as compact JSON (keys in byte order) to base + path and
// answers the reply as JSON (null when it is not JSON), or "OFFLINE",
// "TIMEOUT", {"error":"SERVER_ERROR","status":N} or the service's own error
// object as compact JSON. The request carries the token in its body, so it
// follows no redirect.
std::expected<json, std::string> post(const std::string& base, const std::string& path, const json& body,
                                      std::chrono::milliseconds timeout);

// The simulated failure stage of test mode: "app", "before", "server" or
// nothing (VELMAR_TEST_AI_FAIL, read on every call).
std::optional<std::string> test_fail();

// The total time-out of one AI request: `normal`, or in test mode the
// smaller VELMAR_TEST_AI_TIMEOUT_MS when that holds a positive number of
// milliseconds (read on every call), so that a test can reach "TIMEOUT".
std::chrono::milliseconds request_timeout(std::chrono::milliseconds normal);

// ---------------------------------------------------------------- parts

struct Part {
  enum class Kind { Text, Path, Jpeg };
  Kind kind = Kind::Text;
  std::string text;        // Text
  std::string path;        // Path
  std::uint32_t max = 0;   // Path
  std::string data;        // Jpeg: base64 or a data URI
};
// Tagged by "kind"; the keys of the chosen kind are required, others are
// ignored.
void from_json(const json& j, Part& p);

// The service's form of one part: {"text": ...} or
// {"inlineData": {"data": base64, "mimeType": "image/jpeg"}}. Photo files
// are decoded upright and sent as JPEG (quality 88) at `max` clamped to
// 64..3072. Blocking.
std::expected<json, std::string> part_json(const Part& p);
// Every part in order; the first failure ends it. Blocking.
std::expected<json, std::string> parts_json(const std::vector<Part>& parts);

// ---------------------------------------------------------------- commands

struct Cheap {
  std::optional<std::string> media;
  std::optional<std::string> thinking;
};
void from_json(const json& j, Cheap& c);

std::expected<nlohmann::ordered_json, std::string> ai_gemini(const std::vector<Part>& parts, const json& schema,
                                                             const std::optional<double>& temperature,
                                                             const std::optional<Cheap>& cheap,
                                                             const std::optional<std::string>& op_id);

std::expected<nlohmann::ordered_json, std::string> ai_gemini_image(const std::string& prompt,
                                                                   const std::vector<Part>& images,
                                                                   const std::string& aspect, const std::string& size,
                                                                   const std::optional<std::string>& op_id,
                                                                   const std::optional<std::string>& tag);

// A photo file as "data:image/jpeg;base64,..." at `max` clamped to
// 64..4096, quality 90.
std::expected<std::string, std::string> ai_image(const std::string& path, std::uint32_t max);

// The built-in font catalogue, parsed anew on each call.
std::expected<json, std::string> ai_font_catalog();
// The catalogue's text as built in.
std::string_view font_catalog_text();
// Parses a catalogue text (the command's own reading, for tests).
std::expected<json, std::string> parse_font_catalog(std::string_view text);

}  // namespace ai
