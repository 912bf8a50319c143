#pragma once
// The store's catalogue of one content kind, as the server sends it and as
// `{root}/{kind}/catalog.json` keeps it, and its in-memory form `Loaded`.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace kho {

// One file of an item package or of the index part.
struct KFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

struct KIndex {
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<KFile> files;
};

struct KItem {
  std::string cat;
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> added;
  std::optional<std::uint32_t> featured;
  std::string obj;
  std::optional<std::string> thumb;
  std::string ph;
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<KFile> files;
};

struct Catalog {
  std::uint32_t format = 0;
  std::string kind;
  std::string version;
  std::vector<std::string> cats;
  std::optional<KIndex> index;
  std::vector<KItem> items;
  // Keys the store does not read itself, kept as they came and written
  // back in ascending byte order of the key.
  std::map<std::string, nlohmann::ordered_json> extra;
};

// Reads a catalogue: keys are matched exactly, a key given twice or a
// missing required key makes the whole text unreadable. An item whose
// `obj` is not one plain path component (it names the item's cache file)
// is left out.
std::expected<Catalog, std::string> read_catalog(std::string_view text);

// One line of JSON in the fixed key order; fails when a text is not UTF-8.
std::expected<std::string, std::string> write_catalog(const Catalog& c);

// "cat/id", or the id alone when the category is empty.
std::string item_key(const KItem& item);

// A catalogue in memory: immutable, shared by reference count.
class Loaded {
 public:
  static std::shared_ptr<const Loaded> make(Catalog c);

  const Catalog& catalog() const { return cat_; }
  // The item of a key; a later item of the same key wins.
  const KItem* item(std::string_view key) const;
  // The item whose `files` list the relative path.
  const KItem* owner(std::string_view rel) const;

 private:
  Catalog cat_;
  std::unordered_map<std::string, std::size_t> keys_;
  std::unordered_map<std::string, std::size_t> files_;
};

// The five content kinds, exactly; anything else is "BAD_REQUEST".
std::expected<std::string, std::string> check_kind(const std::string& kind);

// The kinds whose index files have store virtual paths, in probing order.
inline constexpr const char* kIndexKinds[] = {"layout", "typo", "element", "design"};

}  // namespace kho
