#pragma once
// The font-pack ZIP reader: the TrueType and OpenType files of an archive
// held in memory, read by the central directory, stored and deflate entries
// only, with every size bounded so that a hostile archive cannot exhaust
// memory. Kept free of other modules so that it can be fuzzed alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sharefonts {

struct ZipEntry {
  std::string name;  // base name, invalid UTF-8 replaced
  std::vector<std::uint8_t> data;
};

inline constexpr std::size_t kZipMaxEntries = 24;
inline constexpr std::size_t kZipMaxRecords = 4096;
inline constexpr std::uint64_t kZipMaxCompressed = 41943040;  // 40 MiB
inline constexpr std::uint64_t kZipMaxEntry = 20971520;       // 20 MiB
inline constexpr std::uint64_t kZipMaxTotal = std::uint64_t(128) << 20;

// The font files of the archive in central-directory order: at most 24,
// each at most 20 MiB, together at most 128 MiB. Entries that are
// encrypted, damaged, of another method, oversized or whose CRC-32 does
// not match are skipped; a damaged directory ends the walk. Never fails.
std::vector<ZipEntry> zip_fonts(std::span<const std::uint8_t> archive);

}  // namespace sharefonts
