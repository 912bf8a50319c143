#pragma once
// Self-update helpers. For now only the hexadecimal writer shared by the
// PSD cache keys, the design thumbnails and the installer check.
#include <cstdint>
#include <span>
#include <string>

#include "base/hex.hpp"

namespace update {

// Two lower-case hexadecimal digits per byte, in order (base::hex).
inline std::string hex(std::span<const std::uint8_t> bytes) { return base::hex(bytes); }

}  // namespace update
