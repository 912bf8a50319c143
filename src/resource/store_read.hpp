#pragma once
// The store-aware reads of the library commands. Library paths may name
// plain files or files of the content store (index files kept in preview
// packs, item files fetched on demand); the libraries read every such path
// through here. Until the store installs its reader, paths are read from
// disk.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "resource/files.hpp"

namespace resource {

struct StoreReader {
  // The whole file at `path`, a plain path or a store path; a failure says
  // whether the file was not found. `limit` caps the bytes read from disk.
  std::function<ReadResult(const std::string& path, std::uint64_t limit)> read_path;
  // The full layout file behind a store path whose index entry may be a
  // stub. Nothing when the store has no index entry at `path` (the caller
  // then reads the path as usual); otherwise the bytes or the store's
  // error code.
  std::function<std::optional<std::expected<Bytes, std::string>>(const std::string& path)> read_full;
};

// Installed once by the content store at start; an empty member keeps the
// plain-disk behaviour for that read.
void install_store_reader(StoreReader reader);

ReadResult read_path(const std::string& path, std::uint64_t limit);
std::optional<std::expected<Bytes, std::string>> read_full(const std::string& path);

}  // namespace resource
