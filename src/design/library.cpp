/*
 * Lists the designs of a library folder, and reads and writes single design files.
 * scan_design_library builds one row per file, taking previews from cached_thumb and album sizes
 * from size_of, then sorts the rows. Previews are kept as files on disk and sizes in a
 * process-wide map guarded by memo_mu; both are keyed by path and modification time, so a design
 * with a new time gets a new entry. Reading and writing rest on the container's decode and encode,
 * and a save never replaces an existing file.
 */
#include "design/library.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "design/container.hpp"
#include "preview/preview.hpp"
#include "resource/files.hpp"
#include "resource/records.hpp"
#include "resource/store_read.hpp"
#include "resource/walk.hpp"

namespace design {

using ojson = nlohmann::ordered_json;

// ordered_json keeps insertion order, so the order of these lines is the order of the keys in the
// output.
void to_json(ojson& j, const DesignItem& d) {
  j = ojson::object();
  j["id"] = d.id;
  j["category"] = d.category;
  j["name"] = d.name;
  j["kind"] = d.kind;
  j["path"] = d.path;
  j["thumbPath"] = resource::or_null(d.thumb_path);
  j["modified"] = d.modified;
  j["size"] = resource::or_null(d.size);
}

// The first folder that resolves wins, with the test override ahead of the user's own cache. An
// empty path means none did, and cached_thumb then gives no preview.
fs::path thumb_dir() {
  if (auto o = datadir::override_dir()) return *o / "design-thumbs";
  if (auto c = datadir::platform_cache_dir()) return *c / "design-thumbs";
  if (auto t = datadir::private_temp_dir("velmar-design-thumbs")) return *t;
  return {};
}

namespace {

// Decodes one UTF-8 sequence at `i` (the text is valid UTF-8).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as one byte. The length is therefore at least
  // 1 and never passes the end, which the trimming loop in safe_name needs to advance.
  if (i + len > s.size()) {
    len = 1;
    return c;
  }
  // Drops the length marker of the lead byte, then appends six bits per following byte. C2 A0
  // gives 0x02, then 0x02 << 6 | 0x20 = 0xA0, the no-break space.
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// MEMO: (path, modified) → the album size, or none. Never shrinks.
std::mutex memo_mu;
// Callers hold memo_mu while they use the returned map or an iterator into it.
std::map<std::pair<std::string, std::uint64_t>, std::optional<std::string>>& memo() {
  static std::map<std::pair<std::string, std::uint64_t>, std::optional<std::string>> m;
  return m;
}

// Hashing the path gives a flat name without separators, and the time in the name makes a modified
// design miss its old image.
std::string thumb_name(const fs::path& file, std::uint64_t modified) {
  std::string text = resource::lossy(file);
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  return fmt::format("{}-{}.jpg", base::hex(std::span<const std::uint8_t>(d, 10)), modified);
}

}  // namespace

// Replacing byte by byte cannot damage UTF-8, since every byte of a multi-byte character is 0x80
// or above. "a/b: c " becomes "a_b_ c", and a name of nothing but white space becomes "mau".
std::string safe_name(std::string_view name) {
  std::string s(name);
  for (auto& c : s)
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      c = '_';
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    std::size_t len;
    if (!unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    // Steps back over continuation bytes to the start of the last character, so that an
    // ideographic space (E3 80 80) is removed as a whole.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len;
    if (!unicode_space(decode_at(s, start, len))) break;
    end = start;
  }
  s = s.substr(begin, end - begin);
  return s.empty() ? "mau" : s;
}

std::optional<std::string> cached_thumb(const fs::path& thumbs, const fs::path& file, std::uint64_t modified) {
  if (thumbs.empty()) return std::nullopt;
  fs::path target = thumbs / thumb_name(file, modified);
  std::error_code ec;
  // On a hit the design file is not opened at all.
  if (fs::is_regular_file(target, ec)) return resource::lossy(target);
  auto head = resource::read_head(file, kHeaderBytes);
  if (!head || head->bytes.size() < kHeaderBytes ||
      !std::equal(kMagic.begin(), kMagic.end(), head->bytes.begin()))
    return std::nullopt;
  const auto* b = head->bytes.data();
  std::uint64_t t = std::uint32_t(b[8]) | (std::uint32_t(b[9]) << 8) | (std::uint32_t(b[10]) << 16) |
                    (std::uint32_t(b[11]) << 24);
  // The stored length is only believed when the file holds that many bytes.
  if (t == 0 || t > head->size - kHeaderBytes) return std::nullopt;
  // The preview lies unmasked right after the header, so it is copied out without decoding the
  // body or checking the seal.
  auto bytes = resource::read_range(file, kHeaderBytes, static_cast<std::size_t>(t));
  if (!bytes) return std::nullopt;
  // A link in the thumbnail folder's place is never written through.
  if (!base::make_own_dir(thumbs)) return std::nullopt;
  if (!base::write_file(target, base::Bytes(*bytes))) return std::nullopt;
  return resource::lossy(target);
}

std::optional<std::string> size_of(const fs::path& file, std::uint64_t modified) {
  std::pair<std::string, std::uint64_t> k{resource::lossy(file), modified};
  {
    // The lock is released before the slow decoding below. Two threads may then work on the same
    // file at once, and the later one simply stores its result over the other's.
    std::lock_guard lk(memo_mu);
    if (auto it = memo().find(k); it != memo().end()) return it->second;
  }
  std::optional<std::string> size;
  if (auto bytes = resource::read_disk(file, resource::kMaxDesignBytes)) {
    if (auto text = decode(*bytes)) {
      // With exceptions turned off, a syntax error yields a discarded value, which is_object
      // rejects.
      auto doc = nlohmann::json::parse(*text, nullptr, false);
      if (doc.is_object())
        if (auto s = doc.find("size"); s != doc.end() && s->is_string()) size = s->get<std::string>();
    }
  }
  std::lock_guard lk(memo_mu);
  // A missing size is stored as well, so a file that cannot be read or decoded is not tried again
  // until its modification time changes.
  memo()[k] = size;
  return size;
}

std::expected<std::vector<DesignItem>, std::string> scan_design_library(const std::string& root) {
  std::error_code ec;
  // A NUL inside the text would end the path early in the system call, and a different folder
  // would be checked.
  if (root.find('\0') != std::string::npos || !fs::is_directory(root, ec))
    return std::unexpected("Không phải thư mục: " + root);
  const fs::path thumbs = thumb_dir();
  auto folders = resource::walk_library(root, resource::root_name(root, "mau"), 3);

  auto ext_of = [](const std::string& name) { return resource::lower_ascii(resource::extension_of(name)); };
  auto keep = [&](const std::string& name) {
    std::string ext = ext_of(name);
    return ext == "vrmau" || ext == "albumtemplate";
  };
  auto rows = resource::rows_of<DesignItem>(folders, keep, [&](const resource::LibraryFile& f, DesignItem& d) {
    static constexpr std::string_view kLegacyThumbs[] = {".png", ".thumb.png", ".jpg"};
    const bool container = ext_of(f.name) == "vrmau";
    d.modified = preview::modified_ms(f.path.string());
    if (container) {
      d.kind = kind_of(f.path);
      d.thumb_path = cached_thumb(thumbs, f.path, d.modified);
    } else {
      d.kind = "album";
      d.thumb_path = f.folder.first(f.stem, kLegacyThumbs);
    }
    // Finding the size means decoding the entire file, so only albums pay for it; other kinds
    // leave the field empty.
    if (d.kind == "album") d.size = size_of(f.path, d.modified);
    // The extension keeps ids apart when "x.vrmau" and "x.albumtemplate" share a category. It is
    // written in lower case even for a file named "x.VRMAU".
    d.id = f.folder.category + "/" + f.stem + "." + (container ? "vrmau" : "albumtemplate");
    d.category = f.folder.category;
    d.name = f.stem;
    d.path = resource::lossy(f.path);
  });
  // Newest first, then by name; the stable sort leaves rows equal in both in the order they were
  // built.
  std::stable_sort(rows.begin(), rows.end(), [](const DesignItem& a, const DesignItem& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name < b.name;
  });
  return rows;
}

std::expected<std::string, std::string> read_design_file(const std::string& path) {
  auto bytes = resource::read_path(path, resource::kMaxDesignBytes);
  if (!bytes) return std::unexpected("Không đọc được mẫu: " + bytes.error().text);
  return decode(*bytes);
}

std::expected<std::string, std::string> write_design_file(const std::string& dir, const std::string& name,
                                                          const std::string& kind, const std::string& json,
                                                          const std::optional<std::string>& thumb_b64) {
  std::error_code ec;
  if (dir.find('\0') != std::string::npos) return std::unexpected("Không tạo được thư mục kho: " + base::errno_text(EINVAL));
  if (name.find('\0') != std::string::npos) return std::unexpected("Lưu mẫu lỗi: " + base::errno_text(EINVAL));
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("Không tạo được thư mục kho: " + ec.message());
  std::vector<std::uint8_t> thumb;
  if (thumb_b64) {
    // Preview and container are prepared before the design file is written, so bad base64 leaves
    // no half-made design, though the folder already exists by then.
    auto t = base::base64_decode(*thumb_b64);
    if (!t) return std::unexpected(t.error());
    thumb = std::move(*t);
  }
  auto bytes = encode(json, kind_byte(kind), thumb);
  if (!bytes) return std::unexpected(bytes.error());

  base::sweep_temp_files(dir, ".vrmau");
  const std::string base_name = safe_name(name);
  // For the name "mau", 1 gives "mau.vrmau" and 2 gives "mau (2).vrmau".
  auto candidate = [&](unsigned n) {
    return fs::path(dir) / (n == 1 ? base_name + ".vrmau" : fmt::format("{} ({}).vrmau", base_name, n));
  };
  // The search uses symlink_status, so a link whose target is gone still counts as a taken name.
  unsigned n = 1;
  while (fs::exists(fs::symlink_status(candidate(n), ec))) ++n;
  // A design saved under the same name meanwhile keeps its file: the write
  // never replaces, and a name taken since the look moves on to the next
  // number.
  const std::string taken = base::errno_text(EEXIST);
  for (;; ++n) {
    auto w = base::write_file(candidate(n), base::Bytes(*bytes), {.replace = false});
    if (w) return resource::lossy(candidate(n));
    // Only a taken name may continue the loop; another error, such as a full disk, would repeat
    // for every number. The comparison is by text, so it depends on write_file reporting EEXIST in
    // the words of errno_text.
    if (w.error() != taken) return std::unexpected("Lưu mẫu lỗi: " + w.error());
  }
}

}  // namespace design
