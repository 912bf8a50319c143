/*
 * Catalogue text becomes a Catalog in read_catalog, goes back to text in write_catalog, and is
 * indexed for lookup by Loaded. While the parser runs, a callback tracks the nesting, notes
 * repeated keys and turns items into records one by one; the rest is read from the remaining tree
 * afterwards. The small readers report a bad field by throwing Bad, which read_catalog turns into
 * its error text. Keys the code does not know travel through extra, so that reading and writing
 * keeps them.
 */
#include "kho/catalog.hpp"

#include <limits>
#include <set>

#include "packsync/bundle.hpp"

namespace kho {

namespace {

using oj = nlohmann::ordered_json;

// Carries the reason for a refusal from any depth of the readers to read_catalog, where it is
// caught. It does not derive from std::exception, so a handler for library errors would not take
// it.
struct Bad {
  std::string what;
};

// Code that calls this, directly or through the readers below, must run inside the try block of
// read_catalog.
[[noreturn]] void bad(std::string what) { throw Bad{std::move(what)}; }

const oj* find(const oj& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::string text(const oj& v, const char* key) {
  if (!v.is_string()) bad(std::string("`") + key + "` is not a text");
  return v.get<std::string>();
}

// Negative numbers and fractions are refused, 3.0 included. The value is read as 64 bits and then
// compared with the target's maximum, so 4294967296 for a 32-bit field is an error and is not cut
// down to 0.
template <class T>
T unsigned_of(const oj& v, const char* key) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    bad(std::string("`") + key + "` is not an unsigned integer");
  auto u = v.get<std::uint64_t>();
  if (u > std::numeric_limits<T>::max()) bad(std::string("`") + key + "` is out of range");
  return static_cast<T>(u);
}

std::string req_text(const oj& o, const char* key) {
  const oj* v = find(o, key);
  if (!v) bad(std::string("missing field `") + key + "`");
  return text(*v, key);
}

// The default stands in for an absent key only: null reaches text and is refused, unlike in
// opt_text.
std::string text_or(const oj& o, const char* key, std::string dflt) {
  const oj* v = find(o, key);
  return v ? text(*v, key) : dflt;
}

std::optional<std::string> opt_text(const oj& o, const char* key) {
  const oj* v = find(o, key);
  if (!v || v->is_null()) return std::nullopt;
  return text(*v, key);
}

template <class T>
T unsigned_or(const oj& o, const char* key, T dflt) {
  const oj* v = find(o, key);
  return v ? unsigned_of<T>(*v, key) : dflt;
}

const oj& object(const oj& v, const char* what) {
  if (!v.is_object()) bad(std::string(what) + " is not an object");
  return v;
}

// An absent list gives no files, while null or another type is an error. One bad entry refuses the
// whole catalogue.
std::vector<KFile> files_of(const oj& o) {
  std::vector<KFile> out;
  const oj* v = find(o, "files");
  if (!v) return out;
  if (!v->is_array()) bad("`files` is not a list");
  out.reserve(v->size());
  for (const auto& f : *v) {
    object(f, "a file");
    KFile k;
    // One name for one file: the maps, the index folder and the virtual
    // paths all use the rule's form.
    k.path = packsync::listed_rel(req_text(f, "path"));
    k.size = unsigned_or<std::uint64_t>(f, "size", 0);
    k.sha256 = req_text(f, "sha256");
    out.push_back(std::move(k));
  }
  return out;
}

// Any field that fails here throws and so ends the whole read; the item is not merely skipped.
// Only `id`, `obj`, `ph` and `sha256` must be present.
KItem item_of(const oj& o) {
  object(o, "an item");
  KItem k;
  k.cat = text_or(o, "cat", "");
  k.id = req_text(o, "id");
  k.name = opt_text(o, "name");
  k.added = opt_text(o, "added");
  // null is no rank, as an absent key is.
  if (const oj* f = find(o, "featured"); f && !f->is_null()) k.featured = unsigned_of<std::uint32_t>(*f, "featured");
  k.obj = req_text(o, "obj");
  k.thumb = opt_text(o, "thumb");
  if (k.thumb) k.thumb = packsync::listed_rel(*k.thumb);
  k.ph = req_text(o, "ph");
  k.size = unsigned_or<std::uint64_t>(o, "size", 0);
  k.sha256 = req_text(o, "sha256");
  k.files = files_of(o);
  return k;
}

// The keys read and written by name. One handled in write_catalog but absent here would also land
// in extra and be written twice, and read_catalog refuses such a text.
constexpr const char* kKnownKeys[] = {"format", "kind", "version", "cats", "index", "items"};

bool known(const std::string& key) {
  for (const char* k : kKnownKeys)
    if (key == k) return true;
  return false;
}

oj files_json(const std::vector<KFile>& files) {
  oj a = oj::array();
  for (const auto& f : files) {
    oj j = oj::object();
    j["path"] = f.path;
    j["size"] = f.size;
    j["sha256"] = f.sha256;
    a.push_back(std::move(j));
  }
  return a;
}

template <class T>
oj or_null(const std::optional<T>& v) {
  return v ? oj(*v) : oj(nullptr);
}

}  // namespace

std::expected<Catalog, std::string> read_catalog(std::string_view text_in) {
  // Keys given twice are refused in the four records the store reads (the
  // parser keeps only one of them, so they are caught while parsing); a
  // kept extra value is carried as it came, whatever it holds. Each open
  // object or list knows which record it is from its parent and key.
  enum class Role { Catalog, Index, Item, File, Items, Files, Other };
  // `key` is the last key seen in an open object and tells what the next nested value is; `keys`
  // holds those met so far. For {"items":[{...}]} the key event stores "items" in the Catalog
  // frame, the list then opens as Items and the object inside it as Item.
  struct Frame {
    Role role;
    std::string key;
    std::set<std::string> keys;
  };
  std::vector<Frame> open;
  bool duplicate = false;
  // Must run before the new frame is pushed, since it judges by the parent at the back of `open`.
  // Whatever matches no known place is Other, and so is everything below it.
  auto role_below = [&](bool object) {
    if (open.empty()) return object ? Role::Catalog : Role::Other;
    const Frame& up = open.back();
    if (object) {
      if (up.role == Role::Catalog && up.key == "index") return Role::Index;
      if (up.role == Role::Items) return Role::Item;
      if (up.role == Role::Files) return Role::File;
      return Role::Other;
    }
    if (up.role == Role::Catalog && up.key == "items") return Role::Items;
    if ((up.role == Role::Index || up.role == Role::Item) && up.key == "files") return Role::Files;
    return Role::Other;
  };
  // Items are read as they end and their parsed form dropped at once: the
  // whole document never stands in memory as one tree.
  std::vector<KItem> items_read;
  auto take_item = [&](const oj& v) {
    KItem k = item_of(v);
    // `obj` names the item's cache file and its lock: an item whose
    // object name could leave its folder is no item of ours.
    if (packsync::plain_component(k.obj)) items_read.push_back(std::move(k));
  };
  auto cb = [&](int, oj::parse_event_t ev, oj& parsed) {
    switch (ev) {
      case oj::parse_event_t::object_start:
        open.push_back(Frame{role_below(true), {}, {}});
        break;
      case oj::parse_event_t::array_start:
        open.push_back(Frame{role_below(false), {}, {}});
        break;
      case oj::parse_event_t::object_end:
      case oj::parse_event_t::array_end:
        if (!open.empty()) {
          const bool item = open.back().role == Role::Item;
          open.pop_back();
          // Answering false makes the parser leave the finished item out of its list, which is
          // what keeps the tree small.
          if (item) {
            take_item(parsed);
            return false;
          }
        }
        break;
      case oj::parse_event_t::value:
        // A bare number, text or null in the item list is handed on as well, so that the object
        // check in item_of refuses it.
        if (!open.empty() && open.back().role == Role::Items) {
          take_item(parsed);
          return false;
        }
        break;
      case oj::parse_event_t::key:
        if (!open.empty()) {
          Frame& f = open.back();
          f.key = parsed.get<std::string>();
          // A repeat is only noted here, so broken syntax or an unreadable item is reported ahead
          // of it.
          if (f.role != Role::Other && !f.keys.insert(f.key).second) duplicate = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    // The last argument turns parser exceptions off: a syntax error yields a discarded value. A
    // Bad thrown in the callback still passes through the parser to the handler below.
    oj doc = oj::parse(text_in.begin(), text_in.end(), cb, false);
    if (doc.is_discarded()) return std::unexpected(std::string("not JSON"));
    if (duplicate) return std::unexpected(std::string("a key is given twice"));
    object(doc, "the catalogue");
    Catalog c;
    c.format = unsigned_or<std::uint32_t>(doc, "format", 0);
    c.kind = req_text(doc, "kind");
    c.version = req_text(doc, "version");
    if (const oj* v = find(doc, "cats")) {
      if (!v->is_array()) bad("`cats` is not a list");
      for (const auto& s : *v) c.cats.push_back(text(s, "cats"));
    }
    if (const oj* v = find(doc, "index"); v && !v->is_null()) {
      object(*v, "`index`");
      KIndex ix;
      ix.size = unsigned_or<std::uint64_t>(*v, "size", 0);
      ix.sha256 = req_text(*v, "sha256");
      ix.files = files_of(*v);
      c.index = std::move(ix);
    }
    // The callback has already taken the items out, so what is left under this key only shows that
    // it was given and is a list.
    const oj* items = find(doc, "items");
    if (!items) bad("missing field `items`");
    if (!items->is_array()) bad("`items` is not a list");
    c.items = std::move(items_read);
    // Values are moved out of the tree, so this has to stay the last use of `doc`.
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (!known(it.key())) c.extra.emplace(it.key(), std::move(it.value()));
    return c;
  } catch (const Bad& b) {
    return std::unexpected(b.what);
  }
}

// dump throws on text that is not valid UTF-8; the handler turns that into the error result, and
// the partly built text is lost with it.
std::expected<std::string, std::string> write_catalog(const Catalog& c) {
  // Written piece by piece, one item at a time: a large catalogue is never
  // held a second time as one JSON tree.
  try {
    oj head = oj::object();
    head["format"] = c.format;
    head["kind"] = c.kind;
    head["version"] = c.version;
    head["cats"] = c.cats;
    if (c.index) {
      oj ix = oj::object();
      ix["size"] = c.index->size;
      ix["sha256"] = c.index->sha256;
      ix["files"] = files_json(c.index->files);
      head["index"] = std::move(ix);
    } else {
      head["index"] = nullptr;
    }
    std::string out = head.dump();
    // The head always has keys, so the comma that follows is valid: {"format":1,...,"index":null}
    // loses its brace and goes on with ,"items":[.
    out.pop_back();  // the closing brace: the items and kept keys follow
    out += ",\"items\":[";
    bool first = true;
    for (const auto& k : c.items) {
      oj i = oj::object();
      i["cat"] = k.cat;
      i["id"] = k.id;
      i["name"] = or_null(k.name);
      i["added"] = or_null(k.added);
      // Without a rank the key is left out, while the other optional fields are written as null.
      // item_of reads both forms as no value.
      if (k.featured) i["featured"] = *k.featured;
      i["obj"] = k.obj;
      i["thumb"] = or_null(k.thumb);
      i["ph"] = k.ph;
      i["size"] = k.size;
      i["sha256"] = k.sha256;
      i["files"] = files_json(k.files);
      if (!first) out += ',';
      first = false;
      out += i.dump();
    }
    out += ']';
    for (const auto& [k, v] : c.extra) {
      out += ',';
      out += oj(k).dump();
      out += ':';
      out += v.dump();
    }
    out += '}';
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string item_key(const KItem& item) { return item.cat.empty() ? item.id : item.cat + "/" + item.id; }

// The catalogue is moved into place before the indexes are built. They hold positions in its item
// list, which stay right because nothing changes the list afterwards.
std::shared_ptr<const Loaded> Loaded::make(Catalog c) {
  auto l = std::make_shared<Loaded>();
  l->cat_ = std::move(c);
  const auto& items = l->cat_.items;
  l->keys_.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    l->keys_[item_key(items[i])] = i;
    // A path listed by two items belongs to the later one, the same rule as for keys.
    for (const auto& f : items[i].files) l->files_[f.path] = i;
  }
  return l;
}

// The pointer leads into this object, so a caller must keep the shared Loaded alive while using
// it, or copy the item.
const KItem* Loaded::item(std::string_view key) const {
  auto it = keys_.find(std::string(key));
  return it == keys_.end() ? nullptr : &cat_.items[it->second];
}

// The match is exact, and the stored paths went through packsync::listed_rel, so `rel` must have
// that form to be found.
const KItem* Loaded::owner(std::string_view rel) const {
  auto it = files_.find(std::string(rel));
  return it == files_.end() ? nullptr : &cat_.items[it->second];
}

std::expected<std::string, std::string> check_kind(const std::string& kind) {
  for (const char* k : {"layout", "typo", "element", "font", "design"})
    if (kind == k) return kind;
  return std::unexpected(std::string("BAD_REQUEST"));
}

}  // namespace kho
