#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding) for data URIs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Appends the base64 text of `n` bytes to `out`.
void base64_append(std::string& out, const void* data, std::size_t n);
std::string base64_encode(const void* data, std::size_t n);

// Strict decoding: canonical padding, no white space, no trailing bits.
// Failures carry the position of the offending byte.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace base
