/*
 * Keeps one logo picture per kind ("dark" or "light") as a stamped copy in a single folder, with a
 * JSON index naming the current copy of each. A save checks the kind and the source file, copies
 * the picture in, then rewrites the index. Reading runs the other way: the index is loaded and
 * resolve turns its names into full paths of files that exist. Nothing is cached between calls, so
 * each command reads the index from disk again.
 */
#include "studiologo/studiologo.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "netpath/netpath.hpp"
#include "resource/files.hpp"
#include "resource/records.hpp"
#include "resource/walk.hpp"

namespace studiologo {

using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kIndexName = "logos.json";
constexpr std::uint64_t kMaxIndexBytes = 1 << 20;

bool valid_kind(const std::string& kind) { return kind == "dark" || kind == "light"; }

// Whatever is not "dark" selects light, so callers check valid_kind first. The reference points
// into `i` and lives only as long as it does.
std::optional<std::string>& member(Index& i, const std::string& kind) { return kind == "dark" ? i.dark : i.light; }

// An index entry names a file of the logo folder itself, nothing else.
std::optional<std::string> entry_path(const fs::path& dir, const std::optional<std::string>& name) {
  // The ".." test looks anywhere in the name, so "logo..png" is refused too.
  if (!name || !resource::plain_name(*name) || name->find("..") != std::string::npos) return std::nullopt;
  fs::path p = dir / *name;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return resource::lossy(p);
}

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge stamp;
  // it becomes 0 instead.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

void to_json(ojson& j, const StudioLogos& l) {
  j = ojson::object();
  j["dark"] = resource::or_null(l.dark);
  j["light"] = resource::or_null(l.light);
}

std::expected<fs::path, std::string> logo_dir() {
  auto d = datadir::data_dir();
  if (!d) return std::unexpected(d.error());
  return *d / "studio-logo";
}

Index read_index(const fs::path& dir) {
  Index out;
  auto bytes = resource::read_disk(dir / kIndexName, kMaxIndexBytes);
  if (!bytes) return out;
  // With exceptions switched off, malformed text comes back as a discarded value, which the next
  // line treats as an empty index.
  auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  auto text = [&](const char* k) -> std::optional<std::string> {
    auto it = doc.find(k);
    // A missing or wrongly typed key means no logo for that kind only; the other is still read.
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  out.dark = text("dark");
  out.light = text("light");
  return out;
}

std::expected<void, std::string> write_index(const fs::path& dir, const Index& index) {
  ojson j = ojson::object();
  j["dark"] = resource::or_null(index.dark);
  j["light"] = resource::or_null(index.light);
  std::string text = j.dump(2);
  base::sweep_temp_files(dir);
  // Each save writes its own temporary file: two saves that overlap never
  // share one, and the later rename wins whole.
  return base::write_file(dir / kIndexName, text);
}

StudioLogos resolve(const fs::path& dir, const Index& index) {
  return StudioLogos{entry_path(dir, index.dark), entry_path(dir, index.light)};
}

// The picture is written before the index, so a failed copy leaves the index as it was.
std::expected<StudioLogos, std::string> save_in(const fs::path& dir, const std::string& kind, const std::string& src,
                                                std::uint64_t stamp_ms) {
  if (!valid_kind(kind)) return std::unexpected(std::string("Loại logo không hợp lệ"));
  std::string_view ext_view;
  std::string ext;
  // An extension that is not valid UTF-8 leaves `ext` empty, and the PNG/JPG check below then
  // refuses it.
  if (netpath::file_extension(src, ext_view) && base::valid_utf8(ext_view)) ext = resource::lower_ascii(ext_view);
  if (ext == "jpeg") ext = "jpg";
  if (ext != "png" && ext != "jpg") return std::unexpected(std::string("Logo phải là ảnh PNG hoặc JPG"));
  struct stat st {};
  // c_str() ends at the first zero byte, so stat would look at a shorter path. That case is caught
  // first and reported as EINVAL, since no call has set errno.
  if (src.find('\0') != std::string::npos || ::stat(src.c_str(), &st) != 0)
    return std::unexpected("Không đọc được ảnh logo: " + base::errno_text(src.find('\0') != std::string::npos ? EINVAL : errno));
  // A FIFO or device named like a picture is no picture of any size.
  if (!S_ISREG(st.st_mode))
    return std::unexpected("Không đọc được ảnh logo: " +
                           (S_ISDIR(st.st_mode) ? base::errno_text(EISDIR) : std::string(base::kNotRegularFile)));
  // Exactly 41943040 bytes is accepted; an empty file gets the same message as one too large.
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kMaxLogoBytes)
    return std::unexpected(std::string("Ảnh logo quá lớn (tối đa 40 MB)"));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("Tạo thư mục logo lỗi: " + ec.message());
  // Kind "light", stamp 1700000000000 and source "A.JPEG" give "logo-light-1700000000000.jpg".
  std::string name = "logo-" + kind + "-" + std::to_string(stamp_ms) + "." + ext;
  // The limit is passed again because the file may have grown since stat.
  auto bytes = resource::read_disk(src, kMaxLogoBytes);
  if (!bytes) return std::unexpected("Chép logo lỗi: " + bytes.error().text);
  if (auto w = base::write_file(dir / name, base::Bytes(*bytes)); !w) return std::unexpected("Chép logo lỗi: " + w.error());
  // Starting from the stored index carries the other kind's entry over.
  Index index = read_index(dir);
  member(index, kind) = name;
  if (auto w = write_index(dir, index); !w) return std::unexpected("Ghi logo lỗi: " + w.error());
  return resolve(dir, index);
}

std::expected<StudioLogos, std::string> studio_logos() {
  auto dir = logo_dir();
  if (!dir) return std::unexpected(dir.error());
  return resolve(*dir, read_index(*dir));
}

std::expected<StudioLogos, std::string> studio_logo_save(const std::string& kind, const std::string& src) {
  auto dir = logo_dir();
  if (!dir) return std::unexpected(dir.error());
  return save_in(*dir, kind, src, now_ms());
}

std::expected<StudioLogos, std::string> studio_logo_clear(const std::string& kind) {
  auto dir = logo_dir();
  if (!dir) return std::unexpected(dir.error());
  if (!valid_kind(kind)) return std::unexpected(std::string("Loại logo không hợp lệ"));
  Index index = read_index(*dir);
  member(index, kind).reset();
  std::error_code ec;
  // Without a folder there is nothing to clear, so neither folder nor index is created. The
  // picture itself is not deleted, only its index entry.
  if (fs::is_directory(*dir, ec))
    if (auto w = write_index(*dir, index); !w) return std::unexpected("Ghi logo lỗi: " + w.error());
  return resolve(*dir, index);
}

}  // namespace studiologo
