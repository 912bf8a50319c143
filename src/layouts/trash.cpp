#include "layouts/trash.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "layouts/layout_file.hpp"
#include "layouts/library.hpp"
#include "netpath/netpath.hpp"
#include "resource/files.hpp"
#include "resource/walk.hpp"

namespace layouts {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCompanionSuffixes[] = {".thumb", ".bg",      ".fg",   ".text-bg", ".text-fg", ".text",
                                                   ".preview", ".deco", ".base", ".mask",    ".json"};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only Unicode white space (a no-break or ideographic space too) is blank.
bool blank(std::string_view s) { return base::trim_space(s).empty(); }

// Whether `inner` is `outer` or lies below it, whole components compared.
bool inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

std::string item_stem(std::string_view name) {
  auto dot = name.rfind('.');
  std::string_view rest = dot == std::string_view::npos ? name : name.substr(0, dot);
  for (auto suffix : kCompanionSuffixes)
    if (rest.ends_with(suffix)) return std::string(rest.substr(0, rest.size() - suffix.size()));
  auto d = rest.rfind('.');
  if (d != std::string_view::npos && d + 1 < rest.size() && (rest[d + 1] == 't' || rest[d + 1] == 'e') &&
      all_digits(rest.substr(d + 2)))
    return std::string(rest.substr(0, d));
  return std::string(rest);
}

bool belongs_to_item(std::string_view stem, std::string_view name) {
  // A layout file is the main file of exactly one item: "a.t2.json" is the
  // layout "a.t2", never a part of "a".
  if (name.ends_with(".json")) return name.size() == stem.size() + 5 && name.starts_with(stem);
  if (item_stem(name) == stem) return true;
  // Element and slot-mask images of a layout, and what an interrupted build
  // left: only these patterns, so that the layout "a__b" stays when "a" goes.
  FileKind k = classify(stem, name);
  return k == FileKind::Numbered || k == FileKind::Tmp;
}

std::string numbered_name(std::string_view name, unsigned n) {
  auto dot = name.find('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(base) + " (" + std::to_string(n) + ")" + std::string(ext);
}

namespace {

// Moves one file to the first free name at `dest`: by a rename that never
// replaces, or, where that cannot work (another volume), by a synced copy
// and the removal of the source. Answers 0 or the errno of the failure.
int move_one(const fs::path& src, const fs::path& dest, const std::string& name, const RenameFn& rename) {
  int last = 0;
  base::NoReplace method = base::NoReplace::Rename;
  for (unsigned n = 1;; ++n) {
    fs::path target = dest / (n == 1 ? name : numbered_name(name, n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    int e = rename ? rename(src, target) : base::rename_new(src, target, method);
    if (e == 0) return 0;
    if (e == EEXIST) continue;
    last = e;
    break;
  }
  for (unsigned n = 1;; ++n) {
    fs::path target = dest / (n == 1 ? name : numbered_name(name, n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    int e = resource::copy_new(src, target);
    if (e == EEXIST) continue;
    if (e) return e;
    if (::unlink(src.c_str()) != 0) {
      int u = errno;
      ::unlink(target.c_str());  // the source stays: no second copy of it
      return u;
    }
    return 0;
  }
  return last;
}

}  // namespace

std::expected<std::uint64_t, std::string> move_item_to_trash(const std::string& path, const std::string& trash_root,
                                                             const std::string& date, const RenameFn& rename) {
  // A NUL byte would cut the path short at the system call: the folder
  // itself, not the item, would be moved.
  if (path.find('\0') != std::string::npos || trash_root.find('\0') != std::string::npos)
    return std::unexpected(std::string("Bad path"));
  fs::path p(path);
  fs::path dir = p.parent_path();
  if (dir.empty() || !p.has_filename()) return std::unexpected(std::string("Bad path"));
  std::string own = p.filename().native();
  if (!base::valid_utf8(own)) return std::unexpected(std::string("Bad filename"));
  // A layout file names its item exactly; any other file gives the stem
  // its companion suffixes share.
  std::string stem = own.ends_with(".json") && own.size() > 5 ? own.substr(0, own.size() - 5) : item_stem(own);
  if (stem.empty()) return std::unexpected(std::string("Empty stem"));
  std::string folder = resource::root_name(dir, "khac");
  fs::path dest = fs::path(trash_root) / "_CHO-XOA" / date / folder;
  // Links and ".." are resolved on both sides, so no spelling of the
  // trash root can put it inside the folder being emptied.
  if (inside(canonical_or_self(dest), canonical_or_self(dir)))
    return std::unexpected(std::string("Thư mục chờ xoá nằm trong thư mục mẫu"));

  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return std::unexpected("Đọc thư mục lỗi: " + ec.message());
  std::vector<std::string> names;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->symlink_status(e2).type() != fs::file_type::regular || e2) continue;
    std::string name = it->path().filename().native();
    if (belongs_to_item(stem, name)) names.push_back(std::move(name));
  }
  if (names.empty()) return 0;
  fs::create_directories(dest, ec);
  if (ec) return std::unexpected("Tạo thư mục chờ xoá lỗi: " + ec.message());

  std::uint64_t moved = 0;
  int own_failure = 0;
  for (const auto& name : names) {
    int e = move_one(dir / name, dest, name, rename);
    if (e == 0) ++moved;
    else if (name == own) own_failure = e;
  }
  // The item is gone only when its own file is; a companion that stayed
  // behind is harmless, the main file staying means nothing was deleted.
  if (own_failure) return std::unexpected("Chuyển vào thư mục chờ xoá lỗi: " + base::errno_text(own_failure));
  return moved;
}

std::expected<std::uint64_t, std::string> delete_pack_item(const std::string& path,
                                                           const std::optional<std::string>& trash_root) {
  if (!trash_root || blank(*trash_root)) return std::unexpected(std::string("Thiếu thư mục chờ xoá — không xoá"));
  return move_item_to_trash(path, *trash_root, today_vn(), {});
}

}  // namespace layouts
