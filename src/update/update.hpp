#pragma once
// Self-update helpers. For now only the hexadecimal writer shared by the
// PSD cache keys, the design thumbnails and the installer check.
#include <cstdint>
#include <span>
#include <string>

namespace update {

// Two lower-case hexadecimal digits per byte, in order.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace update
