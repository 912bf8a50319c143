// The vendor pack sync: the pack server's manifest, then one bundle per
// group of new or changed files.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "account/account.hpp"
#include "base/http.hpp"
#include "base/sha256.hpp"
#include "packsync/packsync.hpp"

namespace packsync {

namespace {

using json = nlohmann::json;

// A bundle is held whole in memory; a reply past this is refused.
constexpr std::size_t kMaxReply = std::size_t(kMaxInflated);
// A manifest lists paths and digests: far below a bundle's size. The local
// copy is read with the same bound.
constexpr std::size_t kMaxManifest = std::size_t(kMaxManifestBytes);

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> post_raw(const json& body, const std::string& base,
                                                               const std::string& path, std::uint64_t timeout_s,
                                                               std::size_t cap, const std::string& too_large) {
  // The account's client settings: its user agent, 20 s to connect here,
  // and no redirect, since the body carries the token.
  auto options = account::vendor_options(std::chrono::seconds(timeout_s));
  options.connect_timeout = std::min<std::chrono::milliseconds>(options.connect_timeout, std::chrono::seconds(20));
  // One deadline for the request, retries included: a server that drips
  // its answer holds the sync no longer than the time-out it was given.
  base::http::Tries tries(options.total_timeout, 3);
  const auto req = base::http::post_json(base + path, body.dump());
  // "OFFLINE" only while no server answered.
  std::string last = account::kOffline;
  while (const auto left = tries.next()) {
    auto o = options;
    o.total_timeout = *left;
    auto client = base::http::Client::make(std::move(o));
    if (!client) break;
    long answered = 0;
    auto r = client->fetch(req, cap, [&](const base::http::Head& h) {
      answered = h.status;
      return true;
    });
    if (!r) {
      const auto& e = r.error();
      // A reply past the cap is not one a retry mends.
      if (e.stage == base::http::Stage::Refused && answered >= 200 && answered <= 299) return std::unexpected(too_large);
      if (e.timed_out) {
        if (last == account::kOffline || last == "SERVER_ERROR") last = "TIMEOUT";
      } else if (answered != 0 && last == account::kOffline) {
        last = "SERVER_ERROR";
      }
      continue;
    }
    const long status = r->head.status;
    if (status >= 200 && status <= 299) return std::move(r->body);
    auto reply = json::parse(r->body.begin(), r->body.end(), nullptr, false);
    last = "SERVER_ERROR";
    if (reply.is_object())
      if (auto it = reply.find("error"); it != reply.end() && it->is_string()) last = it->get<std::string>();
    if (status >= 400 && status <= 499 && status != 429) return std::unexpected(last);
  }
  return std::unexpected(last);
}

std::expected<std::string, std::string> sync_pack_vendor(const std::string& kind, const std::string& dest_arg,
                                                         const runtime::Channel& on_event) {
  auto dest = checked_dest(dest_arg);
  if (!dest) return std::unexpected(dest.error());
  if (auto own = pack_dir(kind); !own || *own != *dest) return std::unexpected(checked_dest("").error());
  std::error_code ec;
  fs::create_directories(*dest, ec);
  if (ec) return std::unexpected("Không tạo được thư mục: " + ec.message());
  PackLock lock(*dest);
  recover_pack(*dest);

  auto access = account::access();
  if (!access) return std::unexpected(access.error());
  auto reply = post_raw(json{{"kind", kind}, {"token", access->token}}, access->base, "/v1/pack/manifest", 60,
                        kMaxManifest, "manifest.json quá lớn");
  if (!reply) return std::unexpected(reply.error());
  const std::string bytes(reply->begin(), reply->end());
  auto m = read_manifest_v2(bytes);
  if (!m) return std::unexpected("manifest.json hỏng: " + m.error());
  if (!manifest_paths_safe(*m)) return std::unexpected(std::string("manifest.json có đường dẫn lạ — dừng"));

  std::uint64_t kept = 0;
  std::map<std::string, std::string> need;
  // What an earlier, failed sync already fetched and verified is staged.
  std::set<std::string> written;
  for (const auto& f : m->files) {
    if (auto have = sha256_of(*dest / f.path); have && *have == f.sha256) ++kept;
    else if (staged_current(*dest, f.path, f.sha256)) written.insert(f.path);
    else need[f.path] = f.sha256;
  }
  std::uint64_t downloaded = written.size();
  std::vector<std::string> bundles;
  for (const auto& f : m->files)
    if (need.count(f.path)) bundles.push_back(f.bundle);
  std::sort(bundles.begin(), bundles.end());
  bundles.erase(std::unique(bundles.begin(), bundles.end()), bundles.end());
  std::map<std::string, std::string> bundle_sha;
  for (const auto& b : m->bundles) bundle_sha[b.name] = b.sha256;

  const std::uint64_t total = bundles.size();
  on_event.send_raw(event_json(SyncStarted{total, m->version}));
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    const std::string& name = bundles[i];
    // The account is read again for every request: a change in the
    // settings applies to the next one.
    auto now = account::access();
    if (!now) return std::unexpected(now.error());
    auto got = post_raw(json{{"kind", kind}, {"name", name}, {"token", now->token}}, now->base, "/v1/pack/bundle", 900,
                        kMaxReply, fmt::format("Gói {} quá lớn", name));
    if (!got) return std::unexpected(got.error());
    if (auto it = bundle_sha.find(name); it != bundle_sha.end() && base::sha256_hex(*got) != it->second)
      return std::unexpected(fmt::format("Gói {} tải về bị hỏng — thử lại", name));
    auto records = read_bundle(*got);
    if (!records) return std::unexpected(records.error());
    for (const auto& r : *records) {
      if (!safe_rel(r.name)) continue;
      const std::string name_in_pack = listed_rel(r.name);
      auto it = need.find(name_in_pack);
      if (it == need.end() || base::sha256_hex(r.data) != it->second) continue;
      if (auto w = stage_file(*dest, name_in_pack, r.data); !w) return std::unexpected(w.error());
      if (written.insert(name_in_pack).second) ++downloaded;
    }
    on_event.send_raw(event_json(SyncFile{i + 1, total, name}));
  }
  // A needed file that no bundle carried is still missing: the pack stays
  // the old version whole, and the new manifest is not stored.
  std::uint64_t missing = 0;
  for (const auto& [path, sha] : need)
    if (!written.count(path)) ++missing;
  if (missing > 0) return std::unexpected(fmt::format("Thiếu {} file trong gói tải về — thử lại sau", missing));
  std::string failed;
  finish(*dest, *m, bytes, std::vector<std::string>(written.begin(), written.end()), downloaded, kept, on_event, &failed);
  if (!failed.empty()) return std::unexpected(failed);
  return m->kind;
}

}  // namespace packsync
