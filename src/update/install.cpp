// Handing a downloaded package to the desktop's package installer, which
// shows it and asks the user before anything is installed; and the cancel
// of a running download.
#include <sys/stat.h>

#include <fmt/format.h>

#include "applog/applog.hpp"
#include "base/process.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "update/update.hpp"

namespace update {

namespace fs = std::filesystem;

namespace {
constexpr const char* kNotFound = "Không tìm thấy bản cài đã tải.";
}  // namespace

std::expected<void, std::string> update_install(const std::string& path_text) {
  auto dir = updates_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path path(path_text);
  const std::string name = path.filename().string();
  const bool in_folder = path.has_parent_path() && path.parent_path() == *dir;
  const bool good_name = base::valid_utf8(name) && name_ok(name);
  // lstat: a link placed under an installer's name is refused, whatever it
  // points to.
  struct stat st {};
  const bool regular = path_text.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0 &&
                       S_ISREG(st.st_mode);
  if (!in_folder || !good_name || !regular) return std::unexpected(std::string(kNotFound));

  if (datadir::test_mode()) {
    applog::log(fmt::format("update_install THỬ (không chạy bộ cài): {}", path_text));
    return {};
  }
  if (auto r = base::open_with_desktop(path_text); !r)
    return std::unexpected("Không mở được bản cài: " + base::errno_text(r.error()));
  return {};
}

void update_cancel() { CANCEL.exchange(true); }

}  // namespace update
