#pragma once
// The process-wide store state `KHO`: the account access, the store root
// and the maps every store operation shares, each behind a mutex of its
// own that is held for one map operation only, never across a request or
// a file operation.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "kho/catalog.hpp"

namespace kho {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
// A file's bytes shared by every reader; never changed once made.
using Buf = std::shared_ptr<const Bytes>;
// Relative path to bytes: the files of one item package or preview pack.
using FileMap = std::map<std::string, Buf>;
using Files = std::shared_ptr<const FileMap>;

using AccessFn = std::function<std::expected<account::Access, std::string>()>;

struct RamEntry {
  std::string obj;
  Files files;
  std::uint64_t bytes = 0;
};

struct Kho {
  AccessFn access;
  fs::path root;

  std::mutex loaded_mu;
  std::map<std::string, std::shared_ptr<const Loaded>> loaded;

  // Oldest use first.
  std::mutex ram_mu;
  std::vector<RamEntry> ram;

  std::mutex locks_mu;
  std::map<std::string, std::shared_ptr<std::mutex>> locks;

  std::mutex legacy_mu;
  std::map<std::string, fs::path> legacy;

  // Preview packs: the memo of which kinds they serve, the loaded groups
  // ("kind/group" to files), and the lock that lets one pack load at a
  // time (taken before pv_groups_mu, never with pv_memo_mu).
  std::mutex pv_memo_mu;
  std::map<std::string, bool> pv_memo;
  std::mutex pv_groups_mu;
  std::map<std::string, Files> pv_groups;
  std::mutex pv_load_mu;
};

// The state, or null before kho::init.
std::shared_ptr<Kho> state();

// A fresh state at `root` with its own account access, replacing the one
// there is (tests and benchmarks; the application calls kho::init once).
void reset_for_tests(const fs::path& root, AccessFn access);

// {root}/{kind}/idx.
fs::path idx_dir(const fs::path& root, const std::string& kind);

// The root joined with each segment of a relative path that passes the
// relative-path rule; nothing otherwise. A join of outside text never
// replaces the base.
std::optional<fs::path> join_rel(const fs::path& base, std::string_view rel);

// The text of a path (bytes that are not UTF-8 become U+FFFD).
std::string path_text(const fs::path& p);

// Sizes of what the store reads whole.
inline constexpr std::uint64_t kMaxCatalogBytes = 256ull << 20;
inline constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

}  // namespace kho
