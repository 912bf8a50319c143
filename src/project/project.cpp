#include "project/project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/file.hpp"
#include "base/utf8.hpp"

namespace project {

namespace {

std::mutex g_args_mutex;
std::vector<std::string> g_args;

// Shared by every save of the process, so two saves started together never
// write through the same temporary name.
std::atomic<std::uint64_t> g_save_seq{0};

std::string ascii_lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_candidate(const std::string& arg) {
  // Only ASCII letters occur in the patterns, so an ASCII lower-case copy
  // decides exactly like a full Unicode one.
  std::string low = ascii_lower(arg);
  if (low.size() >= 6 && low.ends_with(".album")) return true;
  return low.find(".album.backup-") != std::string::npos;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void set_args(std::vector<std::string> args) {
  std::lock_guard lock(g_args_mutex);
  g_args = std::move(args);
}

std::vector<std::string> args() {
  std::lock_guard lock(g_args_mutex);
  return g_args;
}

std::optional<std::string> startup_file_in(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (is_candidate(a) && is_regular_file(a)) return a;
  return std::nullopt;
}

std::optional<std::string> startup_file() { return startup_file_in(args()); }

std::expected<std::string, std::string> open_project(const std::string& path) {
  auto text = base::read_file(path, kMaxProjectBytes);
  if (!text) return std::unexpected("Mở lỗi: " + text.error());
  if (!base::valid_utf8(*text)) return std::unexpected(std::string("Mở lỗi: stream did not contain valid UTF-8"));
  return std::move(*text);
}

std::string temp_path_for(const std::string& target, long pid, std::uint64_t seq) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, name_start) + "." + target.substr(name_start) + "." + std::string(base::kTempMark) + "." +
         std::to_string(pid) + "-" + std::to_string(seq) + ".tmp";
}

std::expected<void, std::string> save_project(const std::string& path, const std::string& content) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);  // a failure shows in the next step
  }
  // Saves killed half way left their temporary files beside the album.
  base::sweep_temp_files(parent.empty() ? std::filesystem::path(".") : parent);
  base::WriteOptions how;
  how.temp = temp_path_for(path, static_cast<long>(::getpid()), g_save_seq.fetch_add(1));
  if (auto w = base::write_file(path, content, how); !w) return std::unexpected("Lưu lỗi: " + w.error());
  return {};
}

}  // namespace project
