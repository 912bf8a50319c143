// The installer download: streamed into a temporary ".<name>.velmar.<pid>-<n>.part"
// while it is hashed, capped at the declared size, and renamed to the
// installer's name only when its length and SHA-256 match the record. A
// killed download's part is swept at the next start.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/http.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "lib/manifest.hpp"
#include "update/update.hpp"

namespace update {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<bool> CANCEL{false};

namespace {

constexpr const char* kBadInfo = "Thông tin bản mới không hợp lệ.";
constexpr const char* kNoNetwork = "Không tải được bản mới — kiểm tra mạng rồi thử lại.";
constexpr const char* kLost = "Mất kết nối khi đang tải — thử lại sau.";
constexpr const char* kTooLarge = "File tải về lớn hơn khai báo — đã huỷ.";
constexpr const char* kMismatch = "File tải về không khớp (cỡ / mã kiểm tra) — đã huỷ, thử lại sau.";
constexpr const char* kCancelled = "CANCELLED";

// A download over a slow line may take hours: no total time-out, but one
// that receives nothing for this long is given up.
std::mutex idle_mu;
std::chrono::milliseconds idle_timeout{30000};

std::chrono::milliseconds current_idle() {
  std::lock_guard lk(idle_mu);
  return idle_timeout;
}

void send_progress(const runtime::Channel& ch, std::uint64_t done, std::uint64_t total) {
  nlohmann::ordered_json j = UpdProgress{done, total};
  ch.send_raw(j.dump());
}

// Creates the partial file of this download under a name of its own,
// exclusively, so the write never passes through a link and never meets
// another window's download. Answers the descriptor and sets `part`.
std::expected<int, std::string> create_partial(const fs::path& target, fs::path& part) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    part = base::temp_path(target, ".part");
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return std::unexpected(base::errno_text(errno));
  }
  return std::unexpected(base::errno_text(EEXIST));
}

// Removes every entry of the update folder but the target and the parts
// another running window is still downloading; folders and entries that
// cannot be removed stay.
void clean_folder(const fs::path& dir, const fs::path& keep) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const fs::path p = dir / name;
    if (p == keep) continue;
    if (base::temp_owner(name) && !base::crash_leftover(p)) continue;
    ::unlink(p.c_str());
  }
  ::closedir(d);
}

}  // namespace

void set_idle_timeout_for_tests(std::chrono::milliseconds idle) {
  std::lock_guard lk(idle_mu);
  idle_timeout = idle;
}

void to_json(nlohmann::ordered_json& j, const UpdProgress& p) {
  j = nlohmann::ordered_json::object();
  j["done"] = p.done;
  j["total"] = p.total;
}

std::expected<fs::path, std::string> updates_dir() {
  auto data = datadir::data_dir();
  if (!data) return std::unexpected(data.error());
  fs::path dir = *data / "updates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  return dir;
}

void sweep_leftovers() {
  auto data = datadir::data_dir();
  if (data) base::sweep_temp_files(*data / "updates");
}

std::optional<std::string> file_sha(const fs::path& path) { return base::sha256_file(path); }

std::expected<std::string, std::string> update_download(const LatestInfo& given, const runtime::Channel& on_event) {
  // The record came through the page: it is read again by the same rules
  // as the document, since its name becomes a path and its version a URL.
  auto checked = recheck(given);
  if (!checked) return std::unexpected(std::string(kBadInfo));
  const LatestInfo& info = *checked;

  auto dir = updates_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path target = *dir / info.name;
  fs::path part;

  if (auto have = file_sha(target); have && *have == info.sha256) {
    send_progress(on_event, info.size, info.size);
    return base::utf8_lossy(target.string());
  }

  CANCEL.store(false);

  base::http::Options o;
  o.user_agent = lib::user_agent();
  o.connect_timeout = std::chrono::seconds(15);
  o.total_timeout = std::chrono::hours(24 * 7);
  o.idle_timeout = current_idle();
  o.cancelled = [] { return CANCEL.load(); };
  // The server may hand the download to another https host; the digest
  // decides what is kept.
  o.redirects.max = 10;
  o.redirects.allow = [](std::string_view) { return true; };
  auto client = base::http::Client::make(std::move(o));
  if (!client) return std::unexpected(client.error());

  const std::string url = base() + "/" + kPlatform + "/" + info.version;

  int fd = -1;
  std::optional<std::string> own_error;  // why our sink stopped the transfer
  std::uint64_t received = 0;
  base::Sha256 sha;
  auto last_progress = Clock::now() - std::chrono::seconds(1);

  auto drop_partial = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!part.empty()) ::unlink(part.c_str());
  };

  base::http::Sink sink;
  sink.head = [&](const base::http::Head& head) {
    if (head.status < 200 || head.status > 299) {
      own_error = fmt::format("Máy chủ tải về trả lỗi {}.", head.status);
      return false;
    }
    drop_partial();  // a part of an earlier answer of this transfer
    auto opened = create_partial(target, part);
    if (!opened) {
      own_error = opened.error();
      return false;
    }
    fd = *opened;
    return true;
  };
  sink.data = [&](std::span<const std::uint8_t> chunk) {
    if (int err = base::write_fd(fd, chunk); err != 0) {
      // A part this download can no longer finish is of no use to any.
      drop_partial();
      own_error = base::errno_text(err);
      return false;
    }
    sha.update(chunk);
    received += chunk.size();
    if (received > info.size + 1024) {
      drop_partial();
      own_error = kTooLarge;
      return false;
    }
    const auto now = Clock::now();
    if (now - last_progress >= std::chrono::milliseconds(100)) {
      last_progress = now;
      send_progress(on_event, received, info.size);
    }
    return true;
  };

  auto sent = client->send(base::http::get(url), sink);
  if (!sent) {
    const auto& e = sent.error();
    if (e.cancelled) {
      drop_partial();
      return std::unexpected(std::string(kCancelled));
    }
    if (own_error) return std::unexpected(*own_error);
    const bool got_head = fd >= 0;
    drop_partial();
    return std::unexpected(std::string(got_head || e.stage == base::http::Stage::Body ? kLost : kNoNetwork));
  }
  if (fd < 0) return std::unexpected(std::string(kLost));
  ::fsync(fd);
  ::close(fd);
  fd = -1;

  const std::string digest = sha.hex_final();
  if (received != info.size || digest != info.sha256) {
    ::unlink(part.c_str());
    return std::unexpected(std::string(kMismatch));
  }
  if (auto r = base::rename_over(part, target); !r) {
    ::unlink(part.c_str());
    return std::unexpected(r.error());
  }
  base::sync_parent(target);
  send_progress(on_event, received, info.size);
  clean_folder(*dir, target);
  return base::utf8_lossy(target.string());
}

}  // namespace update
