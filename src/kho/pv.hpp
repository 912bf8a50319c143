#pragma once
// Preview packs: a kind's index files delivered as a few bundles, one per
// group (the first segment of an index file's relative path; "_" for paths
// without one), kept in `{root}/{kind}/p/{obj}.vrp` and loaded into memory
// on first use, record by record and never past what the catalogue's index
// lists for the group. When every pack of a kind that is there loads, the
// packs take the place of the kind's index folder; a group whose pack is
// missing or unusable loses its own files only.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kho/state.hpp"

namespace kho::pv {

struct PvEntry {
  std::string obj;  // 24 hexadecimal digits
  std::uint64_t size = 0;
  std::string sha256;
};

// The usable entries of a catalogue's "previews2" (or "previews" when that
// is missing, not an object or empty), sorted by group name.
std::vector<std::pair<std::string, PvEntry>> entries(const Catalog& c);

fs::path pack_path(const fs::path& root, const std::string& kind, const std::string& obj);

// The files of one pack (a bundle with or without its gzip layer, its body
// at most `max_body` bytes), or "KHO_BAD". A record whose name fails the
// relative-path rule is left out; a pack left with none of its records is
// refused.
std::expected<Files, std::string> open_pack(std::span<const std::uint8_t> bytes, std::uint64_t max_body);

// The most a group's pack may inflate to: what the catalogue's index lists
// for the group (inflate_bound), or the fixed ceiling when it lists nothing
// for it or a size is unknown.
std::uint64_t pack_bound(const Catalog& c, const std::string& group);

// Whether packs serve the kind: at least one listed pack file is there with
// its listed length (a group whose file is not only loses that group).
bool active(const std::string& kind);
std::optional<Files> group(const std::string& kind, const std::string& group);
std::vector<std::pair<std::string, Files>> groups(const std::string& kind);
// Whether every listed pack that is there loads (and the kind is active).
bool all_open(const std::string& kind);
std::optional<Buf> get(const std::string& kind, const std::string& rel);
void invalidate(const std::string& kind);
void reset(const std::string& kind);

// Brings the kind's pack folder in line with `next` (staged files, then
// renames, then the clean step). A pack that is not a readable bundle of
// usable records is left out with its group; "KHO_BAD" when that leaves
// no group at all.
std::expected<void, std::string> sync(const std::string& kind, const std::string& base, const std::string& token,
                                      const Catalog* previous, const Catalog& next);

// Starts the warm-up thread that loads the packs of layout, typo, element
// and design, in that order.
void warm();

}  // namespace kho::pv
