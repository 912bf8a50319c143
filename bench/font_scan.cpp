// The font folder scan on 2,000 font files: cold (no index: every file
// parsed, on all cores and on one), and again with its index, against
// fc-scan over the same folder in the same run. Each measurement runs in a
// fresh process, so the time includes start-up and the peak memory is the
// measurement's own. "Cold" means without the index; the page cache is
// warmed first for both sides alike.
//
//   build/bench_font_scan [count=2000]
//   build/bench_font_scan --seeds DIR   write fuzz seeds (small fonts and font packs)
//
// The fonts are copies of the font files installed under /usr/share/fonts
// (the setup installs DejaVu and Noto among others).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "fonts/fonts.hpp"
#include "bench/lib/measure.hpp"
#include "support/font_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace {
namespace fs = std::filesystem;
using benchlib::best_of;
using benchlib::Measure;

int scan_child(const std::string& dir, int threads) {
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0)
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  auto r = fonts::scan_font_folder(dir);
  if (!r) return 1;
  std::printf("%zu\n", r->size());
  return r->empty() ? 1 : 0;
}

int write_seeds(const fs::path& dir) {
  fs::create_directories(dir / "fonts");
  fs::create_directories(dir / "zip");
  auto put = [](const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  auto plain = testsupport::named_font("Seed Sans", "Bold");
  auto cff = testsupport::named_font("Seed Otto", "Regular", false);
  cff.cff = true;
  auto mixed = testsupport::named_font("Seed Mixed");
  mixed.names.insert(mixed.names.begin(), testsupport::mac_name(1, "Mac"));
  mixed.cmaps.push_back({3, 10, 12, testsupport::vietnamese_letters()});
  mixed.cmaps.push_back({1, 0, 4, testsupport::ascii_letters()});
  put(dir / "fonts" / "plain.ttf", testsupport::make_font(plain));
  put(dir / "fonts" / "cff.otf", testsupport::make_font(cff));
  put(dir / "fonts" / "mixed.ttf", testsupport::make_font(mixed));

  auto item = [](std::string name, std::vector<std::uint8_t> data, bool deflate = true) {
    testsupport::ZipItem i;
    i.name = std::move(name);
    i.data = std::move(data);
    i.deflate = deflate;
    return i;
  };
  testsupport::ZipSpec pack;
  pack.items = {item("Seed/Seed-Regular.ttf", testsupport::make_font(plain)), item("Seed/readme.txt", {'h', 'i'}, false),
                item("__MACOSX/Seed/._Seed-Regular.ttf", {0, 5, 22, 7}),
                item("Seed/Seed-Otto.otf", testsupport::make_font(cff), false)};
  put(dir / "zip" / "pack.zip", testsupport::make_zip(pack));
  testsupport::ZipSpec commented;
  commented.items = {item("a.ttf", {1, 2, 3})};
  commented.comment_size = 40;
  put(dir / "zip" / "commented.zip", testsupport::make_zip(commented));
  std::printf("seeds written to %s/fonts and %s/zip\n", dir.c_str(), dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--measure")
    return benchlib::measure_child(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  if (argc >= 3 && std::string(argv[1]) == "--scan") return scan_child(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0);
  if (argc == 3 && std::string(argv[1]) == "--seeds") return write_seeds(argv[2]);
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;

  std::vector<fs::path> sources;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/fonts"))
    if (e.is_regular_file() && fonts::is_font_file(e.path().string())) sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  if (sources.empty()) {
    std::fprintf(stderr, "no font files under /usr/share/fonts\n");
    return 1;
  }
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path() / "fonts";
  fs::create_directories(dir);
  std::uintmax_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const fs::path& src = sources[std::size_t(i) % sources.size()];
    const fs::path dst = dir / (std::to_string(i) + "-" + src.filename().string());
    fs::copy_file(src, dst);
    bytes += fs::file_size(dst);
  }
  std::printf("fixtures: %d font files (copies of %zu installed fonts), %.0f MB\n", count, sources.size(), bytes / 1e6);
  // Warm the page cache for both sides alike.
  std::vector<char> buf(1 << 20);
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    while (in.read(buf.data(), std::streamsize(buf.size()))) {
    }
  }

  const std::string self = "/proc/self/exe";
  const fs::path index = dir / fonts::kIndexName;
  auto drop_index = [&] { fs::remove(index); };
  Measure cold = best_of(3, {self, "--scan", dir.string()}, drop_index);
  Measure cold1 = best_of(3, {self, "--scan", dir.string(), "1"}, drop_index);
  Measure indexed = best_of(3, {self, "--scan", dir.string()});
  Measure fc = best_of(3, {"fc-scan", "--format", "%{family}\n", dir.string()});
  if (!cold.ok || !cold1.ok || !indexed.ok || !fc.ok) {
    std::fprintf(stderr, "a run failed (is fc-scan installed?)\n");
    return 1;
  }
  auto line = [](const char* what, const Measure& m) {
    std::printf("  %-32s %8.3f s   peak %6.1f MB\n", what, m.seconds, m.peak_kb / 1024.0);
  };
  line("scan, no index, all cores", cold);
  line("scan, no index, one thread", cold1);
  line("scan with its index", indexed);
  line("fc-scan (one process)", fc);
  std::printf("  fc-scan time / ours: %.1fx (all cores), %.1fx (one thread), %.1fx (with index)\n",
              fc.seconds / cold.seconds, fc.seconds / cold1.seconds, fc.seconds / indexed.seconds);
  std::printf("  index file: %.0f kB\n", fs::file_size(index) / 1e3);
  return 0;
}
