// Making store items available: kho_ensure on 200 layout items (a layout
// file and a 1600 px background each, ~0.3 MB packages) from the loopback
// vendor server, in its groups of four, against a plain downloader over
// the same HTTP client and the same groups of four that only writes each
// reply to a file (no verification, no store). Each side runs in a fresh
// process (best of 3), so the peak memory is its own.
//
//   build/bench_kho_ensure [items=200]
#include <future>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "base/file.hpp"
#include "bench/lib/measure.hpp"
#include "kho/kho.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"
#include "support/vendor_server.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> ids_of(const kho::Catalog& c) {
  std::vector<std::string> ids;
  for (const auto& it : c.items) ids.push_back(kho::item_key(it));
  return ids;
}

std::optional<kho::Catalog> catalog_at(const std::string& file) {
  auto text = base::read_file(file, 64 << 20);
  if (!text) return std::nullopt;
  auto c = kho::read_catalog(*text);
  return c ? std::optional<kho::Catalog>(std::move(*c)) : std::nullopt;
}

// Ours: the command body as the page calls it.
int ensure_child(const std::string& base, const std::string& token, const std::string& catalog, const std::string& dir) {
  auto c = catalog_at(catalog);
  if (!c) return 1;
  const fs::path root = fs::path(dir) / "kho3";
  fs::create_directories(root / "layout");
  fs::copy_file(catalog, root / "layout" / "catalog.json");
  kho::reset_for_tests(root, [=] { return std::expected<account::Access, std::string>(account::Access{base, token}); });
  const auto t = Clock::now();
  auto fails = kho::kho_ensure("layout", ids_of(*c), runtime::Channel(0));
  const double s = std::chrono::duration<double>(Clock::now() - t).count();
  if (!fails || !fails->empty()) return 1;
  std::printf("%f\n", s);
  return 0;
}

// The peer: the same requests in the same groups, each reply written.
int peer_child(const std::string& base, const std::string& token, const std::string& catalog, const std::string& dir) {
  auto c = catalog_at(catalog);
  if (!c) return 1;
  fs::create_directories(dir);
  auto one = [&](const kho::KItem& it) {
    auto client = base::http::Client::make(account::vendor_options(std::chrono::seconds(180)));
    if (!client) return false;
    base::http::Request req;
    req.method = "POST";
    req.url = base + "/v3/kho/item";
    req.headers.push_back({"content-type", "application/json"});
    req.body = nlohmann::json{{"kind", "layout"}, {"obj", it.obj}, {"token", token}}.dump();
    auto r = client->fetch(req, 1 << 30);
    return r && r->head.status == 200 &&
           base::write_file(fs::path(dir) / (it.obj + ".vri"), base::Bytes(r->body), {.sync = false}).has_value();
  };
  for (std::size_t at = 0; at < c->items.size(); at += 4) {
    std::vector<std::future<bool>> group;
    for (std::size_t i = at; i < std::min(c->items.size(), at + 4); ++i)
      group.push_back(std::async(std::launch::async, one, std::cref(c->items[i])));
    for (auto& g : group)
      if (!g.get()) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--measure")
    return benchlib::measure_child(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  if (argc == 6 && std::string(argv[1]) == "--ensure") return ensure_child(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 6 && std::string(argv[1]) == "--peer") return peer_child(argv[2], argv[3], argv[4], argv[5]);
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;

  testsupport::TempDir tmp;
  auto px = testsupport::photo_like(1600, 1000, 7);
  if (!testsupport::write_jpeg(tmp.file("bg.jpg"), px, 85)) return 1;
  const std::string bg = base::read_file(tmp.file("bg.jpg"), 64 << 20).value_or("");
  std::vector<testsupport::FixtureItem> items;
  std::uint64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    testsupport::FixtureItem it;
    it.cat = "album";
    it.id = std::to_string(i);
    it.obj = "obj" + std::to_string(i);
    // Each background differs in its last bytes, so no two packages match.
    std::string own = bg + std::to_string(i);
    it.files = {{"album/" + it.id + ".json", R"({"canvas":{"ratioWH":1.5},"photoSlots":[{},{},{}],"n":)" + it.id + "}"},
                {"album/" + it.id + ".bg.jpg", own}};
    bytes += it.package().size();
    items.push_back(std::move(it));
  }
  testsupport::VendorServer server;
  server.publish("layout", "v1", items);
  const std::string catalog = tmp.file("catalog.json");
  if (!base::write_file(catalog, testsupport::catalog_json("layout", "v1", items).dump())) return 1;
  std::printf("fixtures: %d items, %.1f MB of packages\n", count, bytes / 1e6);

  const std::string self = "/proc/self/exe", work = tmp.file("work");
  auto clean = [&] { fs::remove_all(work); };
  auto ours = benchlib::best_of(3, {self, "--ensure", server.base(), server.token, catalog, work}, clean);
  auto peer = benchlib::best_of(3, {self, "--peer", server.base(), server.token, catalog, work}, clean);
  if (!ours.ok || !peer.ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  auto line = [&](const char* what, const benchlib::Measure& m) {
    std::printf("  %-40s %7.3f s  %7.0f items/s  %6.1f MB/s  peak %6.1f MB\n", what, m.seconds, count / m.seconds,
                bytes / 1e6 / m.seconds, m.peak_kb / 1024.0);
  };
  line("kho_ensure (verified, cached)", ours);
  line("plain download, groups of four", peer);
  std::printf("  ours / plain download time: %.2fx\n", ours.seconds / peer.seconds);
  return 0;
}
