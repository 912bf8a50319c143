#include "export_/export.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/fields.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "imagedpi/imagedpi.hpp"
#include "netpath/netpath.hpp"

namespace export_ {

namespace fs = std::filesystem;

namespace {

constexpr int kExportBound = 9999;
constexpr int kPngBound = 999;

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && is_ws(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_ws(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Paths go back to the page as JSON text, which must be valid UTF-8.
std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

std::expected<void, std::string> create_all(const std::string& dir) {
  if (has_nul(dir)) return std::unexpected("Tạo thư mục lỗi: " + base::errno_text(EINVAL));
  std::error_code ec;
  fs::create_directories(fs::path(dir), ec);
  if (ec) return std::unexpected("Tạo thư mục lỗi: " + ec.message());
  return {};
}

using Pieces = std::span<const base::Bytes>;

// ---------------------------------------------------------------- temporaries in flight
//
// An export folder is new for every run, so no later export sweeps the
// temporary file a killed one left there. While a temporary file exists, a
// record of the same name in the data folder holds its full path; start-up
// removes the temporaries whose records a killed process left.

constexpr const char* kInflightFolder = "export-temps";

std::optional<fs::path> inflight_folder() {
  auto data = datadir::data_dir();
  if (!data) return std::nullopt;
  return *data / kInflightFolder;
}

// Records the temporary file `tmp` (a name of this process) as in flight.
// Without a data folder the export still runs, unrecorded.
void record_inflight(const fs::path& tmp) {
  auto folder = inflight_folder();
  if (!folder || !base::make_own_dir(*folder, 0700)) return;
  std::error_code ec;
  const fs::path abs = fs::absolute(tmp, ec);
  if (ec) return;
  (void)base::write_file(*folder / tmp.filename(), abs.native(), {.sync = false});
}

void forget_inflight(const fs::path& tmp) {
  if (auto folder = inflight_folder()) ::unlink((*folder / tmp.filename()).c_str());
}

// Removes `tmp` and its record.
void drop_temp(const fs::path& tmp) {
  ::unlink(tmp.c_str());
  forget_inflight(tmp);
}

// Writes `pieces` to a new temporary file in `dir`, beside the final one, so
// that the final name only ever appears with the complete contents. Answers
// 0 or the errno. The name is hidden and carries the writer's process id, so
// that a file left by a killed export is swept by the next one.
int write_temp(const fs::path& dir, Pieces pieces, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = dir / base::temp_name({}, ".part");
    record_inflight(p);
    // Print files are often carried away on removable media right after the
    // export ends: they must be on the disk when the name appears.
    const int e = base::create_file(p, pieces);
    if (e == 0) {
      path = p.native();
      return 0;
    }
    forget_inflight(p);
    if (e != EEXIST) return e;
  }
  return EEXIST;
}

// Gives the complete temporary file `tmp` in `dir` the first free name of
// `candidate(0)`, `candidate(2)`, ..., `candidate(bound)`, then makes the
// new name durable. The temporary file is removed when no name is given.
template <class Candidate>
std::expected<std::string, std::string> publish_temp(const fs::path& dir, const std::string& tmp, int bound,
                                                     Candidate candidate, const std::string& too_many) {
  auto method = base::NoReplace::Rename;
  for (int i = 0; i <= bound; i = (i == 0 ? 2 : i + 1)) {
    const std::string name = candidate(i);
    const int e = base::rename_new(tmp, dir / name, method);
    if (e == 0) {
      forget_inflight(tmp);
      if (int s = base::sync_parent(dir / name); s != 0)
        return std::unexpected(fmt::format("{}: {}", name, base::errno_text(s)));
      return name;
    }
    if (e != EEXIST) {
      drop_temp(tmp);
      return std::unexpected(fmt::format("{}: {}", name, base::errno_text(e)));
    }
  }
  drop_temp(tmp);
  return std::unexpected(too_many);
}

// Writes `pieces` to a temporary file in `dir` and publishes it (above).
// Texts of failures name `shown` (the wished name) until a candidate is
// involved.
template <class Candidate>
std::expected<std::string, std::string> publish_new(const fs::path& dir, const std::string& shown,
                                                    Pieces pieces, int bound, Candidate candidate,
                                                    const std::string& too_many) {
  base::sweep_temp_files(dir);
  std::string tmp;
  if (int e = write_temp(dir, pieces, tmp)) return std::unexpected(fmt::format("{}: {}", shown, base::errno_text(e)));
  return publish_temp(dir, tmp, bound, candidate, too_many);
}

std::mutex g_guard_mu;
PathGuard g_guard;

bool path_allowed(const std::string& path) {
  PathGuard g;
  {
    std::lock_guard lock(g_guard_mu);
    g = g_guard;
  }
  return g ? g(path) : netpath::allowed(path);
}

}  // namespace

// Implemented in launch.cpp.
std::expected<void, std::string> launch_open(const std::string& path);
std::expected<void, std::string> launch_reveal(const std::string& path);

void set_path_guard(PathGuard guard) {
  std::lock_guard lock(g_guard_mu);
  g_guard = std::move(guard);
}

void from_json(const nlohmann::json& j, ExportFile& out) {
  base::Record r(j, "ExportFile", {"name", "b64", "dpi"});
  out.name = r.get<std::string>("name");
  out.b64 = r.get<std::string>("b64");
  out.dpi = r.get<std::optional<std::uint32_t>>("dpi");
}

std::expected<std::string, std::string> new_dir(const std::string& parent, const std::string& base) {
  if (base.find('/') != std::string::npos || base.find('\\') != std::string::npos ||
      base.find("..") != std::string::npos || trim_view(base).empty() || has_nul(base))
    return std::unexpected("Tên thư mục không hợp lệ: " + base);
  if (auto r = create_all(parent); !r) return std::unexpected(r.error());
  const fs::path root(parent);
  for (int n = 0; n <= kExportBound; n = (n == 0 ? 2 : n + 1)) {
    const fs::path p = root / (n == 0 ? base : fmt::format("{} ({})", base, n));
    if (::mkdir(p.c_str(), 0777) == 0) return path_text(p);
    if (errno != EEXIST) return std::unexpected("Tạo thư mục lỗi: " + base::errno_text(errno));
  }
  return std::unexpected(std::string("Quá nhiều thư mục xuất trùng tên"));
}

std::expected<std::string, std::string> make_export_dir(const std::string& parent, const std::string& base) {
  return new_dir(parent, base);
}

namespace {

// The refusal of an export file name, if it is one.
std::optional<std::string> bad_file_name(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos || trim_view(name).empty() || name == "." || has_nul(name))
    return "Tên file không hợp lệ: " + name;
  return std::nullopt;
}

// The names an export file may take: `name`, then "stem (i).ext".
auto export_candidates(const std::string& name) {
  const auto dot = name.rfind('.');
  const bool split = dot != std::string::npos && dot != 0;
  std::string stem = split ? name.substr(0, dot) : name;
  std::string ext = split ? name.substr(dot) : std::string();
  return [name, stem = std::move(stem), ext = std::move(ext)](int i) {
    return i == 0 ? name : fmt::format("{} ({}){}", stem, i, ext);
  };
}

std::expected<std::string, std::string> write_new_pieces(const std::string& dir, const std::string& name,
                                                         Pieces pieces) {
  if (auto bad = bad_file_name(name)) return std::unexpected(*bad);
  if (has_nul(dir)) return std::unexpected(fmt::format("{}: {}", name, base::errno_text(EINVAL)));
  return publish_new(fs::path(dir), name, pieces, kExportBound, export_candidates(name),
                     name + ": quá nhiều bản trùng tên");
}

}  // namespace

std::expected<std::string, std::string> write_new(const std::string& dir, const std::string& name,
                                                  std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> one[] = {bytes};
  return write_new_pieces(dir, name, one);
}

namespace {

// Writes one export file, stamped with `dpi` when given.
std::expected<std::string, std::string> write_stamped(const std::string& dir, const std::string& name,
                                                      base::Bytes bytes, std::optional<std::uint32_t> dpi) {
  // The stamp is written as pieces of the decoded buffer: a large file
  // is not copied once more just to gain a few header bytes.
  const auto stamp = dpi ? imagedpi::plan_stamp(bytes, *dpi) : imagedpi::Stamp();
  const std::span<const std::uint8_t> whole[] = {bytes};
  const Pieces pieces = dpi ? Pieces(stamp.pieces()) : Pieces(whole);
  return write_new_pieces(dir, name, pieces);
}

}  // namespace

std::expected<std::string, std::string> write_export(const std::string& dir, const std::vector<ExportFile>& files) {
  if (auto r = create_all(dir); !r) return std::unexpected(r.error());
  for (const auto& f : files) {
    auto bytes = base::base64_decode(trim_view(f.b64));
    if (!bytes) return std::unexpected(fmt::format("{}: {}", f.name, bytes.error()));
    if (auto w = write_stamped(dir, f.name, *bytes, f.dpi); !w) return std::unexpected(w.error());
  }
  return dir;
}

std::expected<std::string, std::string> write_export_bytes(const std::string& dir, const std::string& name,
                                                           const FileBytes& bytes,
                                                           std::optional<std::uint32_t> dpi) {
  if (auto r = create_all(dir); !r) return std::unexpected(r.error());
  if (auto w = write_stamped(dir, name, bytes.data, dpi); !w) return std::unexpected(w.error());
  return dir;
}

std::expected<std::string, std::string> write_png_new(const std::string& dir, const std::string& name,
                                                      const std::string& b64, std::string_view required_folder) {
  // The last component as a path library sees it: trailing "/" and "."
  // components do not count.
  std::string_view d(dir);
  std::string_view last;
  while (!d.empty()) {
    const auto slash = d.rfind('/');
    const std::string_view comp = slash == std::string_view::npos ? d : d.substr(slash + 1);
    d = slash == std::string_view::npos ? std::string_view() : d.substr(0, slash);
    if (comp.empty() || comp == ".") continue;
    last = comp;
    break;
  }
  const bool name_ok = !name.empty() && name.size() >= 4 && ascii_iequals(std::string_view(name).substr(name.size() - 4), ".png") &&
                       name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                       name.find("..") == std::string::npos && !has_nul(name);
  if (!ascii_iequals(last, required_folder) || has_nul(dir) || !name_ok)
    return std::unexpected(std::string("Đường dẫn ảnh không hợp lệ"));

  auto bytes = base::base64_decode(trim_view(b64));
  if (!bytes) return std::unexpected(fmt::format("{}: {}", name, bytes.error()));
  static constexpr std::uint8_t kPngStart[4] = {0x89, 0x50, 0x4E, 0x47};
  if (bytes->size() < 4 || std::memcmp(bytes->data(), kPngStart, 4) != 0)
    return std::unexpected(std::string("Không phải ảnh PNG"));
  if (auto r = create_all(dir); !r) return std::unexpected(r.error());

  const std::string stem = name.substr(0, name.size() - 4);
  const std::span<const std::uint8_t> whole[] = {*bytes};
  auto used = publish_new(
      fs::path(dir), name, whole, kPngBound,
      [&](int j) { return j == 0 ? name : fmt::format("{} ({}).png", stem, j); }, name + ": trùng tên quá nhiều");
  if (!used) return std::unexpected(used.error());
  return path_text(fs::path(dir) / *used);
}

std::expected<std::string, std::string> write_layer_png(const std::string& dir, const std::string& name,
                                                        const std::string& b64) {
  return write_png_new(dir, name, b64, "Lop");
}

std::expected<std::string, std::string> write_user_element(const std::string& dir, const std::string& name,
                                                           const std::string& b64) {
  return write_png_new(dir, name, b64, "element");
}

namespace {

constexpr std::string_view kUploadStart = ".velmar.";

// An upload's name: a temporary file of this process, directly in the folder.
bool is_upload_name(const std::string& name) {
  if (!name.starts_with(kUploadStart) || !name.ends_with(".part") || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos || has_nul(name))
    return false;
  const auto owner = base::temp_owner(name);
  return owner && *owner == static_cast<long>(::getpid());
}

std::string bad_upload(const std::string& upload) { return "Tên file không hợp lệ: " + upload; }

// Opens an existing upload for `flags`; the descriptor, or the error text.
std::expected<int, std::string> open_upload(const std::string& dir, const std::string& upload, int flags) {
  if (has_nul(dir) || !is_upload_name(upload)) return std::unexpected(bad_upload(upload));
  const fs::path p = fs::path(dir) / upload;
  const int fd = ::open(p.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", upload, base::errno_text(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(fmt::format("{}: {}", upload, base::kNotRegularFile));
  }
  return fd;
}

// Failures name the file the user asked for, not the hidden temporary.
std::string upload_shown(const std::optional<std::string>& upload, const std::optional<std::string>& file) {
  const bool named = file && !file->empty() && !bad_file_name(*file);
  return named ? *file : upload.value_or("PDF");
}

std::expected<std::string, std::string> append_upload(const std::string& dir, const std::optional<std::string>& upload,
                                                      std::uint64_t offset, base::Bytes bytes,
                                                      const std::string& shown) {
  std::string name;
  int fd = -1;
  if (!upload) {
    if (offset != 0) return std::unexpected(fmt::format("{}: phần đầu phải bắt đầu ở 0, không phải {}", shown, offset));
    if (auto r = create_all(dir); !r) return std::unexpected(r.error());
    base::sweep_temp_files(dir);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      name = base::temp_name({}, ".part");
      record_inflight(fs::path(dir) / name);
      fd = ::open((fs::path(dir) / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        const int e = errno;
        forget_inflight(fs::path(dir) / name);
        if (e != EEXIST) return std::unexpected(fmt::format("{}: {}", shown, base::errno_text(e)));
      }
    }
    if (fd < 0) return std::unexpected(fmt::format("{}: {}", shown, base::errno_text(EEXIST)));
  } else {
    name = *upload;
    auto opened = open_upload(dir, name, O_WRONLY);
    if (!opened) return std::unexpected(opened.error());
    fd = *opened;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != offset) {
      const auto have = static_cast<std::uint64_t>(st.st_size);
      ::close(fd);
      // A part lost or sent twice would leave a corrupt file behind a good name.
      return std::unexpected(fmt::format("{}: phần dữ liệu ở vị trí {} không nối tiếp {} byte đã nhận", shown, offset, have));
    }
  }
  int err = 0;
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) err = errno;
  if (!err) err = base::write_fd(fd, bytes);
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    // The upload cannot go on from a part that did not reach the disk: its
    // temporary file goes now, the first part's too, whose name the page
    // never learns.
    drop_temp(fs::path(dir) / name);
    return std::unexpected(fmt::format("{}: {}", shown, base::errno_text(err)));
  }
  return name;
}

}  // namespace

void from_json(const nlohmann::json& j, FileBytes& out) {
  if (!j.is_binary()) throw base::FieldError("invalid type: " + base::describe(j) + ", expected bytes");
  out.data = j.get_binary();
}

std::expected<std::string, std::string> export_upload(const std::string& dir, const std::optional<std::string>& upload,
                                                      std::uint64_t offset, const std::string& b64,
                                                      const std::optional<std::string>& file) {
  if (upload && !is_upload_name(*upload)) return std::unexpected(bad_upload(*upload));
  const std::string shown = upload_shown(upload, file);
  auto bytes = base::base64_decode(trim_view(b64));
  if (!bytes) return std::unexpected(fmt::format("{}: {}", shown, bytes.error()));
  return append_upload(dir, upload, offset, *bytes, shown);
}

std::expected<std::string, std::string> export_upload_bytes(const std::string& dir,
                                                            const std::optional<std::string>& upload,
                                                            std::uint64_t offset, const FileBytes& bytes,
                                                            const std::optional<std::string>& file) {
  if (upload && !is_upload_name(*upload)) return std::unexpected(bad_upload(*upload));
  return append_upload(dir, upload, offset, bytes.data, upload_shown(upload, file));
}

std::expected<std::string, std::string> export_upload_commit(const std::string& dir, const std::string& upload,
                                                             const std::string& name) {
  if (auto bad = bad_file_name(name)) return std::unexpected(*bad);
  auto opened = open_upload(dir, upload, O_RDONLY);
  if (!opened) return std::unexpected(opened.error());
  // The print file must be on the disk when its name appears.
  int err = ::fsync(*opened) != 0 ? errno : 0;
  ::close(*opened);
  const std::string tmp = (fs::path(dir) / upload).native();
  if (err) {
    drop_temp(tmp);
    return std::unexpected(fmt::format("{}: {}", name, base::errno_text(err)));
  }
  auto used = publish_temp(fs::path(dir), tmp, kExportBound, export_candidates(name), name + ": quá nhiều bản trùng tên");
  if (!used) return std::unexpected(used.error());
  return dir;
}

std::expected<void, std::string> export_upload_discard(const std::string& dir, const std::string& upload) {
  if (has_nul(dir) || !is_upload_name(upload)) return std::unexpected(bad_upload(upload));
  struct stat st {};
  const fs::path p = fs::path(dir) / upload;
  if (::lstat(p.c_str(), &st) != 0) {
    forget_inflight(p);
    return {};
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: {}", upload, base::kNotRegularFile));
  if (::unlink(p.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("{}: {}", upload, base::errno_text(errno)));
  forget_inflight(p);
  return {};
}

void sweep_leftovers() {
  auto folder = inflight_folder();
  if (!folder) return;
  std::error_code ec;
  std::vector<fs::path> records;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) records.push_back(it->path());
  for (const auto& rec : records) {
    // A record carries its temporary's name: a crash's leftover when its
    // writer no longer runs (an export of another window stays).
    if (!base::crash_leftover(rec)) continue;
    auto text = base::read_file(rec, 4096);
    if (text) {
      const fs::path tmp(*text);
      struct stat st {};
      // Only the very temporary file the record names, never through a link.
      if (tmp.is_absolute() && tmp.filename() == rec.filename() && ::lstat(tmp.c_str(), &st) == 0 &&
          S_ISREG(st.st_mode))
        ::unlink(tmp.c_str());
    }
    ::unlink(rec.c_str());
  }
}

std::expected<void, std::string> open_folder(const std::string& path) {
  const std::string missing = "Không thấy thư mục: " + path;
  if (has_nul(path)) return std::unexpected(missing);
  // Checked before touching the path: reading an unreachable share can hang.
  if (!path_allowed(path)) return std::unexpected(netpath::refusal(path));
  struct stat st {};
  if (!path.starts_with('/') || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(missing);
  return launch_open(path);
}

std::expected<void, std::string> reveal_in_folder(const std::string& path) {
  if (path.find('"') != std::string::npos || !path_allowed(path))
    return std::unexpected(netpath::refusal(path));
  struct stat st {};
  if (has_nul(path) || path.empty() || ::stat(path.c_str(), &st) != 0)
    return std::unexpected("Không thấy file: " + path);
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec) return std::unexpected("Không thấy file: " + path);
  std::string target = abs.lexically_normal().native();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return launch_reveal(target);
}

}  // namespace export_
