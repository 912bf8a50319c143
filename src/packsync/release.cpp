// The release-page pack sync: a version 1 manifest published as the asset
// "manifest.json" of a release, and every listed file as a further asset.
#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "account/account.hpp"
#include "base/file.hpp"
#include "base/http.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "packsync/packsync.hpp"

namespace packsync {

namespace {

constexpr const char* kBadLink = "Link release không hợp lệ (cần dạng .../releases/tag/<tag>)";
constexpr std::size_t kMaxAsset = 512u << 20;
constexpr std::string_view kTag = "/releases/tag/";
constexpr std::string_view kDownload = "/releases/download/";

std::mutex timeouts_mu;
std::chrono::milliseconds fetch_connect{20000}, fetch_total{120000};

const char* reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string status_text(long status) {
  const char* r = reason_phrase(status);
  return *r ? fmt::format("{} {}", status, r) : std::to_string(status);
}

}  // namespace

void set_fetch_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  std::lock_guard lk(timeouts_mu);
  fetch_connect = connect;
  fetch_total = total;
}

std::expected<std::string, std::string> asset_base(std::string_view link) {
  std::string s(base::trim_space(link));
  while (!s.empty() && s.back() == '/') s.pop_back();
  std::string out;
  if (auto at = s.find(kTag); at != std::string::npos) {
    std::string tag = s.substr(at + kTag.size());
    if (auto again = tag.find(kTag); again != std::string::npos) tag = tag.substr(0, again);
    out = fmt::format("{}/releases/download/{}", s.substr(0, at), tag);
  } else if (s.find(kDownload) != std::string::npos) {
    out = s.substr(0, s.rfind('/'));
  } else {
    return std::unexpected(std::string(kBadLink));
  }
  // The download base must be an address the core may fetch from: https
  // (loopback http in test mode), no user part.
  auto ok = account::normalise_base(out);
  if (!ok || *ok != out) return std::unexpected(std::string(kBadLink));
  return out;
}

std::string asset_name(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    auto step = base::utf8_next(path, i);
    const char32_t c = step.cp;
    if (c == '/') out += "__";
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
             c == '_')
      out.push_back(char(c));
    else out.push_back('-');
    i += step.len;
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, std::size_t cap) {
  base::http::Options o;
  {
    std::lock_guard lk(timeouts_mu);
    o.connect_timeout = fetch_connect;
    o.total_timeout = fetch_total;
  }
  // Release assets are commonly served from another host; only https
  // targets are followed (the client refuses any other).
  o.redirects.max = 10;
  o.redirects.allow = [](std::string_view) { return true; };
  // One deadline for the file, retries included: a host that drips its
  // answer holds the sync no longer than one time-out.
  base::http::Tries tries(o.total_timeout, 4);
  std::string last;
  while (const auto left = tries.next()) {
    auto opts = o;
    opts.total_timeout = *left;
    auto client = base::http::Client::make(std::move(opts));
    if (!client) return std::unexpected("HTTP client lỗi: " + client.error());
    long answered = 0;
    auto r = client->fetch(base::http::get(url), cap, [&](const base::http::Head& h) {
      answered = h.status;
      return true;
    });
    if (!r) {
      const auto& e = r.error();
      // Past the cap: the same file again would be as large.
      if (e.stage == base::http::Stage::Refused && answered >= 200 && answered <= 299)
        return std::unexpected("Đọc dữ liệu lỗi: " + e.text);
      last = e.stage == base::http::Stage::Send ? "Tải lỗi: " + e.text : "Đọc dữ liệu lỗi: " + e.text;
      continue;
    }
    if (r->head.status < 200 || r->head.status > 299) {
      last = fmt::format("Tải lỗi {} — {}", status_text(r->head.status), url);
      continue;
    }
    return std::move(r->body);
  }
  if (last.empty()) last = "Tải lỗi: Timeout was reached";
  return std::unexpected(last);
}

std::expected<std::string, std::string> sync_pack(const std::string& release_url, const std::string& dest_arg,
                                                  const runtime::Channel& on_event) {
  auto base = asset_base(release_url);
  if (!base) return std::unexpected(base.error());
  auto dest = checked_dest(dest_arg);
  if (!dest) return std::unexpected(dest.error());
  std::error_code ec;
  fs::create_directories(*dest, ec);
  if (ec) return std::unexpected("Không tạo được thư mục: " + ec.message());
  PackLock lock(*dest);
  recover_pack(*dest);

  auto got = fetch(*base + "/manifest.json", kMaxManifestBytes);
  if (!got) return std::unexpected(got.error());
  const std::string bytes(got->begin(), got->end());
  auto m = read_manifest_v1(bytes);
  if (!m) return std::unexpected("manifest.json hỏng: " + m.error());
  if (!manifest_paths_safe(*m)) return std::unexpected(std::string("manifest.json có đường dẫn lạ — dừng"));

  const std::uint64_t total = m->files.size();
  on_event.send_raw(event_json(SyncStarted{total, m->version}));
  std::uint64_t downloaded = 0, kept = 0;
  std::set<std::string> staged;
  for (std::size_t i = 0; i < m->files.size(); ++i) {
    const auto& f = m->files[i];
    if (auto have = sha256_of(*dest / f.path); have && *have == f.sha256) {
      ++kept;
    } else if (staged.count(f.path) || staged_current(*dest, f.path, f.sha256)) {
      // Fetched by an earlier sync that failed later, or listed twice.
      if (staged.insert(f.path).second) ++downloaded;
    } else {
      auto asset = fetch(*base + "/" + asset_name(f.path), kMaxAsset);
      if (!asset) return std::unexpected(asset.error());
      // Only the bytes the manifest lists are written.
      if (base::sha256_hex(*asset) != f.sha256)
        return std::unexpected(fmt::format("File {} tải về bị hỏng — thử lại", f.path));
      if (auto w = stage_file(*dest, f.path, *asset); !w) return std::unexpected(w.error());
      staged.insert(f.path);
      ++downloaded;
    }
    on_event.send_raw(event_json(SyncFile{i + 1, total, f.path}));
  }
  std::string failed;
  finish(*dest, *m, bytes, std::vector<std::string>(staged.begin(), staged.end()), downloaded, kept, on_event,
         &failed);
  if (!failed.empty()) return std::unexpected(failed);
  return m->kind;
}

std::expected<std::string, std::string> local_pack_version(const std::string& dest_arg) {
  auto dest = checked_dest(dest_arg);
  if (!dest) return std::unexpected(dest.error());
  {
    // A commit a killed sync left is finished or undone before the version
    // is read. Only a commit under way has a journal (a sync still
    // downloading has none, and is not waited for).
    std::error_code ec;
    if (fs::exists(*dest / kStageDir / "journal.json", ec)) {
      PackLock lock(*dest);
      recover_pack(*dest);
    }
  }
  auto text = base::read_file(*dest / "manifest.json", kMaxManifestBytes);
  if (!text || !base::valid_utf8(*text)) return std::string();
  auto m = read_manifest_v1(*text);
  if (!m) return std::unexpected(m.error());
  return m->version;
}

}  // namespace packsync
