/*
 * Stages dropped bytes as files, copies picture files and removes pack folders. Staging decodes
 * the bytes, derives a clean leaf name and looks at what already lies under it before writing, so
 * a repeated drop reuses its path. Copying skips a target that already matches its source in size
 * and time, which works because a finished copy is given the source's times. Removal resolves the
 * parent folders first and tests the place afterwards. Staging stops at the first error, while
 * copying and removal carry on and report the items that did not succeed.
 */
#include "import/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <openssl/sha.h>

#include "base/base64.hpp"
#include "base/fields.hpp"
#include "base/file.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "netpath/netpath.hpp"

namespace import {
namespace fs = std::filesystem;

namespace {

// Copies what remains of `in` into `out`; the kernel copies within one file
// system when it can.
int copy_fd(int in, int out) {
  // Both ways read and advance the descriptors' own positions, so when the kernel copy gives up
  // part way, the read loop goes on at the byte where it stopped. The result is 0 or an errno
  // value.
  bool kernel = true;
  for (;;) {
    if (kernel) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      // These errors say that the kernel cannot copy between this pair, such as EXDEV for two file
      // systems, so the loop falls back to read and write. Other errors end the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) return errno;
      kernel = false;
    }
    static thread_local std::vector<std::uint8_t> buf(1u << 20);
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int e = base::write_fd(out, base::Bytes(buf.data(), static_cast<std::size_t>(n))); e != 0) return e;
  }
}

// ---------------------------------------------------------------- names

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

}  // namespace

void from_json(const nlohmann::json& j, DroppedFile& out) {
  base::Record r(j, "DroppedFile", {"name", "data"});
  out.name = r.get<std::string>("name");
  out.data = r.get<std::string>("data");
}

// Works on whole code points, so a multi-byte character is copied as its original bytes. Each
// replaced character gives one "_": "a:b?.png" becomes "a_b_.png".
std::string safe_leaf(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, len, valid] = base::utf8_next(name, i);
    const bool control = c < 32 || (c >= 127 && c <= 159);
    const bool reserved = c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                          c == '>' || c == '|';
    if (control || reserved) out += '_';
    else out.append(name.substr(i, len));
    i += len;
  }
  return out;
}

std::string staged_leaf(std::string_view name) {
  // The folder part is cut before the clean-up, which would turn its separators into "_".
  // "C:\pics\a?.png" gives "a?.png" and then "a_.png", not "C__pics_a_.png".
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string leaf = safe_leaf(name);
  while (!leaf.empty() && (leaf.back() == '.' || leaf.back() == ' ')) leaf.pop_back();
  // Leading blanks go before the test for a hidden name, so " .cfg" becomes ".cfg" and then
  // "img.jpg".
  std::size_t start = 0;
  while (start < leaf.size()) {
    const auto step = base::utf8_next(leaf, start);
    if (!white_space(step.cp)) break;
    start += step.len;
  }
  leaf.erase(0, start);
  // A name made only of dots is already empty here, so ".." ends as "img.jpg" and cannot point out
  // of the staging folder.
  if (leaf.empty() || leaf.front() == '.') return "img.jpg";
  if (leaf.find('.') == std::string::npos) leaf += ".jpg";
  return leaf;
}

// Equal bytes give the same 16 digits, so content staged again under a taken name finds its
// earlier copy.
std::string staged_path(std::span<const std::uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return base::hex(std::span<const std::uint8_t>(digest, 8));
}

bool ext_in(std::string_view path, std::span<const std::string_view> kinds) {
  std::string_view ext;
  if (!netpath::file_extension(path, ext) || ext.size() > 15 || !base::valid_utf8(ext)) return false;
  for (auto k : kinds) {
    if (k.size() != ext.size()) continue;
    bool same = true;
    // Only A to Z are folded, by setting bit 0x20: "J" (0x4a) becomes "j" (0x6a). The entries of
    // `kinds` are not folded, so an upper-case one would never match.
    for (std::size_t i = 0; i < k.size() && same; ++i)
      same = k[i] == (ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] | 0x20) : ext[i]);
    if (same) return true;
  }
  return false;
}

bool copyable(std::string_view path) {
  static constexpr std::string_view kinds[] = {"jpg", "jpeg", "png", "tif",  "tiff", "heic",
                                                "heif", "webp", "gif", "psd", "psb",  "svg"};
  // System calls end a path at a zero byte, so the extension tested here would not be that of the
  // file opened.
  if (path.empty() || path.find('\0') != std::string_view::npos || !netpath::allowed(path)) return false;
  return ext_in(path, kinds);
}

// ---------------------------------------------------------------- stage_dropped

namespace {

enum class Holds { Same, Other, Nothing };

// Whether the file at `path` holds exactly `bytes`; `Nothing` when there is
// no file there, `Other` for other bytes and for anything that is not a
// readable regular file.
Holds holds(const fs::path& path, std::span<const std::uint8_t> bytes) {
  struct stat st{};
  // lstat looks at the name itself, so a link whose target is missing counts as `Other` and its
  // name as taken.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Holds::Nothing : Holds::Other;
  auto opened = base::open_regular(path);
  if (!opened) return Holds::Other;
  const int fd = *opened;
  // The -1 turns into the largest unsigned 64-bit number, which matches no length, so a failed
  // fstat gives `Other` without reading.
  if (::fstat(fd, &st) != 0) st.st_size = -1;
  Holds r = static_cast<std::uint64_t>(st.st_size) == bytes.size() ? Holds::Same : Holds::Other;
  std::vector<std::uint8_t> buf(1u << 20);
  std::size_t at = 0;
  while (r == Holds::Same) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file may have shrunk since fstat: its end means `Same` only when all of `bytes` has
      // been compared.
      if (n < 0 || at != bytes.size()) r = Holds::Other;
      break;
    }
    // The length test comes first and keeps memcmp within `bytes` when the file has grown since
    // fstat.
    if (at + static_cast<std::size_t>(n) > bytes.size() ||
        std::memcmp(buf.data(), bytes.data() + at, static_cast<std::size_t>(n)) != 0)
      r = Holds::Other;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return r;
}

std::string trim_ascii(const std::string& s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && ws(s[a])) ++a;
  while (b > a && ws(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

// Files of one call see each other: two different pictures named "a.jpg" are staged as "a.jpg" and
// as "a.jpg" in a hash folder, and the same picture twice gives one path twice. After a failure
// the files already staged stay on disk, but no paths are returned.
std::expected<std::vector<std::string>, std::string> stage_dropped(const std::vector<DroppedFile>& files) {
  auto data = datadir::data_dir();
  if (!data) return std::unexpected(data.error());
  const fs::path dir = *data / kStagingFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());

  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    auto bytes = base::base64_decode(trim_ascii(f.data));
    if (!bytes) return std::unexpected(bytes.error());
    const std::string leaf = staged_leaf(f.name);
    fs::path target = dir / leaf;
    const Holds there = holds(target, *bytes);
    if (there == Holds::Other) target = dir / staged_path(*bytes) / leaf;

    struct stat st{};
    // The hash folder's name is derived from the bytes, so a regular file in it is taken as this
    // content without being read again.
    const bool present = there == Holds::Same || (there == Holds::Other && ::stat(target.c_str(), &st) == 0 &&
                                                  S_ISREG(st.st_mode));
    if (!present) {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return std::unexpected(ec.message());
      base::sweep_temp_files(target.parent_path());
      auto written = base::write_file(target, base::Bytes(*bytes));
      if (!written) return std::unexpected(written.error());
    }
    out.push_back(base::utf8_lossy(target.string()));
  }
  return out;
}

// ---------------------------------------------------------------- copy_files

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Copies one pair; false when the target was not produced.
bool copy_one(const std::string& source, const std::string& target) {
  if (!copyable(source) || !copyable(target)) return false;
  auto opened = base::open_regular(source);
  if (!opened) return false;
  const int in = *opened;
  struct stat src{};
  // Asking the open descriptor ties size, times and inode to the very file that is read, even if
  // the path is renamed meanwhile.
  if (::fstat(in, &src) != 0) {
    ::close(in);
    return false;
  }

  std::error_code ec;
  const fs::path to(target);
  if (to.has_parent_path()) fs::create_directories(to.parent_path(), ec);  // a failure shows when writing

  struct stat dst{};
  if (::stat(target.c_str(), &dst) == 0) {
    const bool itself = dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
    // A source saved again at the same length has a new modification time, so it is copied again.
    const bool unchanged = S_ISREG(dst.st_mode) && dst.st_size == src.st_size && same_time(dst.st_mtim, src.st_mtim);
    if (itself || unchanged) {
      ::close(in);
      return true;
    }
  }
  base::sweep_temp_files(to.parent_path().empty() ? fs::path(".") : to.parent_path());
  // The callback reads from `in`, so `in` may be closed only after this call has returned.
  auto written = base::write_file_from(to, [&](int fd) {
    if (int e = copy_fd(in, fd); e != 0) return e;
    // The copy keeps the source's times, so that an unchanged copy is
    // recognised by its size and modification time next time.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    // The times are set after the data, because writing would move the modification time again.
    return ::futimens(fd, times) == 0 ? 0 : errno;
  });
  ::close(in);
  return written.has_value();
}

}  // namespace

std::vector<std::string> copy_files(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> failed;
  for (const auto& [source, target] : pairs)
    if (!copy_one(source, target)) failed.push_back(target);
  return failed;
}

// ---------------------------------------------------------------- delete_pack_cache

namespace {

// Whether `p` lies strictly inside `root` (both absolute and normal).
bool inside(const fs::path& p, const fs::path& root) {
  // Whole components are compared, so "/d/packs2/a" is not inside "/d/packs". "/d/packs/a" leaves
  // "a" over and is inside; the root leaves nothing over and is not.
  auto r = root.begin(), e = root.end();
  auto i = p.begin();
  for (; r != e; ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (i == p.end() || *i != *r) return false;
  }
  for (; i != p.end(); ++i)
    if (!i->empty()) return true;
  return false;
}

// `Gone` is kept apart from `Refused` because the caller reports only the latter.
enum class Removal { Done, Gone, Refused };

Removal remove_pack_path(const std::string& raw, const fs::path& packs) {
  if (raw.empty() || raw.front() != '/' || raw.find('\0') != std::string::npos) return Removal::Refused;
  fs::path p(raw);
  // Tested on the path as given, because the normalising below would remove these parts unseen.
  for (const auto& part : p)
    if (part == "." || part == "..") return Removal::Refused;
  // With its trailing slash "/d/packs/a/" would have an empty last component. "/" still has one
  // after this step and is refused.
  std::string text = raw;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  p = fs::path(text).lexically_normal();
  const fs::path leaf = p.filename();
  if (leaf.empty()) return Removal::Refused;

  // The parents are resolved; the last component is taken as it is, so a
  // link is removed itself and never followed.
  std::error_code ec;
  // Parents that do not exist are accepted here, so a pack whose parent folder is missing can
  // still reach lstat and count as `Gone`.
  fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return Removal::Refused;
  const fs::path target = parent / leaf;
  // Tested after the parents are resolved, so a link among them that leads elsewhere is noticed.
  if (!inside(target, packs)) return Removal::Refused;

  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? Removal::Gone : Removal::Refused;
  if (S_ISLNK(st.st_mode)) return ::unlink(target.c_str()) == 0 ? Removal::Done : Removal::Refused;
  // Only folders and links are removed; a plain file directly named is refused.
  if (!S_ISDIR(st.st_mode)) return Removal::Refused;
  fs::remove_all(target, ec);  // never follows links below it
  // A removal that failed half way is also `Refused`, though part of the folder may be gone by
  // then.
  return ec ? Removal::Refused : Removal::Done;
}

}  // namespace

std::vector<std::string> delete_pack_cache(const std::vector<std::string>& paths) {
  std::vector<std::string> refused;
  auto data = datadir::data_dir();
  std::error_code ec;
  fs::path packs;
  // The root is resolved like the parents of each path; otherwise a link in the data folder's own
  // path would make the comparison fail. If this step fails, each path is refused and nothing is
  // removed.
  if (data) packs = fs::weakly_canonical(*data / "packs", ec);
  for (const auto& p : paths)
    if (!data || ec || remove_pack_path(p, packs) == Removal::Refused) refused.push_back(p);
  return refused;
}

}  // namespace import
