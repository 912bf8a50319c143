#pragma once
// Large byte buffers made ready to be written into.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace base {

// Sizes `buf` to n zero bytes. A large new buffer has its pages first
// touched side by side before it is zeroed: on a fresh allocation the page
// faults, not the zeroing, are most of the cost.
void zeroed(std::vector<std::uint8_t>& buf, std::size_t n);
void zeroed(std::string& buf, std::size_t n);

}  // namespace base
