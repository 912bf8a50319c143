#pragma once
// The bundle: the one container of named files the vendor's servers send
// (store index parts, item packages, preview packs, pack bundles). A gzip
// stream whose body is the magic "VRB1" followed by records of a name
// (u32 LE length, UTF-8) and data (u64 LE length), back to back, with no
// count, padding or checksum of its own. Also the relative-path rule that
// every path taken from a server passes before it is joined to a folder,
// and the content identity (SHA-256 in lower-case hex).
//
// Plain functions without state; safe on any thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace packsync {

using Bytes = std::vector<std::uint8_t>;

struct Record {
  std::string name;
  Bytes data;
};

// The most a bundle body may inflate to when the caller knows no smaller
// bound: a damaged or hostile stream never takes more memory than this.
inline constexpr std::uint64_t kMaxInflated = 1ull << 30;

// Gunzips one gzip member (the whole body in memory, at most `max_body`
// bytes) and parses it. Failures begin with "Gói hỏng".
std::expected<std::vector<Record>, std::string> read_bundle(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t max_body = kMaxInflated);

// Parses a body that is already decompressed. A failure returns no record.
std::expected<std::vector<Record>, std::string> parse_bundle(std::span<const std::uint8_t> body);

// True when the bytes begin with the magic (a body without its gzip layer).
bool has_magic(std::span<const std::uint8_t> bytes);

// The relative-path rule: not empty, not beginning with "/" or "\", no ":"
// and no NUL byte anywhere, and no segment (split at "/" and "\") that is
// empty, "." or "..".
bool safe_rel(std::string_view path);

// One path component that passes the rule: safe_rel without separators.
bool plain_component(std::string_view name);

// The one meaning of a server path that passes the rule: a backslash is a
// separator like "/", so every backslash reads as "/". Every consumer (listed
// sets, need maps, current-file tests, file maps, record names) compares
// and joins this form, never the raw text.
std::string listed_rel(std::string_view path);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_bytes(std::span<const std::uint8_t> bytes);
std::string sha256_bytes(std::string_view bytes);

}  // namespace packsync
