// Syncing a 2,000-file pack from the loopback pack server: the manifest,
// 20 bundles of 100 files, each bundle hashed and unpacked, each file
// hashed and written into the pack folder. Beside it, in the same run,
// `sha256sum` over the same file bytes already on disk: the ratio tells how
// much of sha256sum's hashing rate the whole sync keeps.
//
//   build/bench_pack_sync [files=2000]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "packsync/packsync.hpp"
#include "support/env.hpp"
#include "support/vendor_server.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Photo-sized and layout-sized files of varied content.
std::string file_bytes(int i) {
  // Sizes depend on i alone, so each run generates the same set. Every tenth file has 400000 bytes
  // and the others 20000 to 79999: file 1 gets 20000 + 7919 = 27919.
  const std::size_t n = (i % 10 == 0) ? 400000 : 20000 + (i * 7919) % 60000;
  std::string s(n, '\0');
  // Seeds an xorshift generator, which would stay at zero forever from a zero state. Using i + 1
  // keeps file 0 away from that, and each file gets its own stream. The noise hardly compresses,
  // so the bundles stay about as large as their content.
  std::uint64_t x = 0x9e3779b97f4a7c15ull * (i + 1);
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = char(x);
  }
  return s;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  testsupport::TestDataDir data;
  testsupport::VendorServer server;
  if (!account::account_set(server.base(), server.token)) return 1;

  std::map<std::string, std::vector<std::pair<std::string, std::string>>> bundles;
  nlohmann::json m = {{"kind", "layout"}, {"version", "1"}, {"files", nlohmann::json::array()}, {"bundles", nlohmann::json::array()}};
  std::uint64_t bytes = 0;
  const fs::path plain = data.path() / "plain";
  fs::create_directories(plain);
  std::vector<std::string> argv_sum = {"sha256sum"};
  for (int i = 0; i < count; ++i) {
    const std::string path = "album/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".bin";
    // Integer division groups files by hundreds: file 250 goes into bundle b2 under album/2/.
    const std::string b = "b" + std::to_string(i / 100);
    std::string d = file_bytes(i);
    bytes += d.size();
    // The size, the hash and the plain copy all need d, so they come before the move into bundles
    // empties it.
    m["files"].push_back({{"path", path}, {"sha256", testsupport::sha256_hex(d)}, {"bundle", b}});
    const fs::path p = plain / (std::to_string(i) + ".bin");
    if (!base::write_file(p, d, {.sync = false})) return 1;
    argv_sum.push_back(p.string());
    bundles[b].push_back({path, std::move(d)});
  }
  for (const auto& [name, recs] : bundles) {
    const auto body = testsupport::bundle(recs);
    server.set_answer("pack_bundle", name, body);
    // The manifest carries the hash of the body exactly as it is served, next to the hashes of the
    // single files.
    m["bundles"].push_back({{"name", name}, {"sha256", testsupport::sha256_hex(body)}});
  }
  server.set_answer("pack_manifest", "layout", m.dump());
  std::printf("fixtures: %d files in %zu bundles, %.1f MB\n", count, bundles.size(), bytes / 1e6);

  const fs::path dest = data.path() / "packs" / "layout";
  // Starting values above any expected time, so the first round replaces them. Each side keeps its
  // own minimum, and the two may come from different rounds.
  double ours = 1e9, peer = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Removed before the clock starts, so each round writes into an absent folder and the removal
    // isn't timed.
    fs::remove_all(dest);
    auto t = Clock::now();
    auto r = packsync::sync_pack_vendor("layout", dest.string(), runtime::Channel(0));
    const double s = seconds_since(t);
    if (!r) {
      std::fprintf(stderr, "sync failed: %s\n", r.error().c_str());
      return 1;
    }
    ours = std::min(ours, s);

    t = Clock::now();
    // The time covers process start, reading and hashing, up to the child's exit.
    auto pid = base::spawn(argv_sum);
    if (!pid || !base::exited_ok(base::wait_status(*pid))) {
      std::fprintf(stderr, "sha256sum failed\n");
      return 1;
    }
    peer = std::min(peer, seconds_since(t));
  }
  const double mb = bytes / 1e6;
  std::printf("sync_pack_vendor (fetch, bundle hash, gunzip, file hash, write): %.3f s, %.1f MB/s\n", ours, mb / ours);
  std::printf("sha256sum of the same bytes on disk:                          %.3f s, %.1f MB/s\n", peer, mb / peer);
  // The byte count cancels out of the two rates, leaving peer / ours. With 0.2 s for sha256sum and
  // 0.5 s for the sync this prints 0.40.
  std::printf("ratio (sync / sha256sum throughput): %.2f\n", peer / ours);
  return 0;
}
