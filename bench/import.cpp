// Photo import throughput and peak memory: an import of large baseline,
// of 10-20 MP progressive and of small generated JPEGs with an empty
// metadata cache and again with a warm one, against vipsthumbnail run over
// the same files on all cores and the in-process decode floor (the same
// decodes on all cores without the memory budget) in the same run; also the
// baseline and progressive photos taken in turn.
//
//   build/bench_import [large=300] [small=1000] [progressive=300]
//
// The mixed set is as many photos as the larger of the two sets, baseline
// and progressive in turn. A small count of 0 leaves the small set out.
//
// libjpeg decodes a progressive JPEG at a reduced scale only by holding all
// of its coefficients (about three bytes a pixel); a thumbnail at an eighth
// is read from the file's DC scans instead, at about the cost of the
// eighth, so both kinds share the decoding memory budget alike.
//
// The fixtures are written by a child process so that the peak memory
// measured here belongs to the import alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "import/import.hpp"
#include "preview/pixels.hpp"
#include "preview/vips.hpp"
#include "runtime/runtime.hpp"
#include "support/images.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool wait_ok(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Shape {
  int w, h;
};

// Writes `count` photos: a few distinct pictures of the given shapes, copied.
std::vector<std::string> generate(const fs::path& dir, const std::string& stem, int count,
                                  const std::vector<Shape>& shapes, bool progressive = false) {
  fs::create_directories(dir);
  const int distinct = std::min(count, 8);
  std::vector<std::string> masters(distinct);
  std::vector<std::thread> ts;
  for (int i = 0; i < distinct; ++i) {
    masters[i] = (dir / (stem + "_m" + std::to_string(i) + ".jpg")).string();
    ts.emplace_back([&, i] {
      const Shape s = shapes[i % shapes.size()];
      auto px = testsupport::photo_like(s.w, s.h, i + 11);
      if (progressive) testsupport::write_progressive_jpeg(masters[i], px, 92);
      else testsupport::write_jpeg(masters[i], px, 92);
    });
  }
  for (auto& t : ts) t.join();
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    fs::path p = dir / (stem + std::to_string(i) + ".jpg");
    fs::copy_file(masters[i % distinct], p, fs::copy_options::overwrite_existing);
    out.push_back(p.string());
  }
  for (const auto& m : masters) fs::remove(m);
  return out;
}

std::vector<std::string> list(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

long peak_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Run {
  double seconds = 0;
  std::uint64_t ok = 0, failed = 0;
};

std::atomic<std::uint64_t> images{0}, failures{0};

Run timed_import(const std::vector<std::string>& files) {
  images = 0;
  failures = 0;
  auto t = Clock::now();
  auto r = import::import_files(files, runtime::Channel(1));
  Run run{seconds_since(t), images.load(), failures.load()};
  if (!r) std::fprintf(stderr, "import failed: %s\n", r.error().c_str());
  return run;
}

double vipsthumbnail_parallel(const std::vector<std::string>& files, const fs::path& out) {
  fs::create_directories(out);
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  auto t = Clock::now();
  std::vector<pid_t> pids;
  for (unsigned k = 0; k < n; ++k) {
    std::vector<std::string> args = {"vipsthumbnail", "-s", "320", "-o", (out / "%s.jpg[Q=72,strip]").string()};
    for (std::size_t i = k; i < files.size(); i += n) args.push_back(files[i]);
    if (args.size() > 5) pids.push_back(spawn(args));
  }
  bool ok = true;
  for (pid_t p : pids) ok = wait_ok(p) && ok;
  if (!ok) std::fprintf(stderr, "vipsthumbnail failed\n");
  return seconds_since(t);
}

// The in-process decode floor: every photo decoded and fitted into the
// thumbnail box on all cores, as an import decodes it, with no memory
// budget and nothing else of the import (no cache, no thumbnail encoding).
double decode_floor(const std::vector<std::string>& files, long& peak) {
  const std::uint64_t budget = preview::decode_budget();
  preview::set_decode_budget(std::uint64_t(1) << 50);
  reset_peak();
  auto t = Clock::now();
  std::atomic<int> failed{0};
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, files.size(), 1),
      [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i)
          if (!preview::load_fitted_pixels(files[i], 320, std::nullopt, 64)) ++failed;
      },
      tbb::simple_partitioner());
  double s = seconds_since(t);
  peak = peak_kb();
  preview::set_decode_budget(budget);
  if (failed) std::fprintf(stderr, "decode floor: %d photos failed\n", failed.load());
  return s;
}

std::string load_text() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

constexpr int kRounds = 4;

void settle(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void report(const char* what, std::size_t n, const Run& cold, const Run& warm, double vt) {
  double ours = n / cold.seconds, theirs = n / vt;
  std::printf("%s: %zu photos\n", what, n);
  std::printf("  cold import        %8.2f s  %8.1f photos/s  (ok %llu, failed %llu)\n", cold.seconds, ours,
              (unsigned long long)cold.ok, (unsigned long long)cold.failed);
  std::printf("  warm re-import     %8.3f s  %8.1f photos/s\n", warm.seconds, n / warm.seconds);
  std::printf("  vipsthumbnail x%-3u %8.2f s  %8.1f photos/s\n", std::thread::hardware_concurrency(), vt, theirs);
  std::printf("  cold / vipsthumbnail throughput ratio: %.2f\n", ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--generate") {
    const fs::path root = fs::path(argv[2]).parent_path();
    generate(argv[2], "large", std::atoi(argv[3]), {{6000, 4000}});
    generate(root / "small", "small", std::atoi(argv[4]), {{1600, 1067}});
    // 10, 12, 16 and 20 MP, landscape and portrait.
    generate(root / "progressive", "prog", std::atoi(argv[5]),
             {{3872, 2592}, {3000, 4000}, {4608, 3456}, {5472, 3648}, {2592, 3872}, {4000, 3000}, {3456, 4608},
              {3648, 5472}},
             true);
    return 0;
  }
  const int large = argc > 1 ? std::atoi(argv[1]) : 300;
  const int small = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int progressive = argc > 3 ? std::atoi(argv[3]) : 300;
  testsupport::TempDir dir;
  auto t = Clock::now();
  if (!wait_ok(spawn({"/proc/self/exe", "--generate", (dir.path() / "large").string(), std::to_string(large),
                      std::to_string(small), std::to_string(progressive)}))) {
    std::fprintf(stderr, "fixture generation failed\n");
    return 1;
  }
  auto large_files = list(dir.path() / "large");
  auto small_files = list(dir.path() / "small");
  auto prog_files = list(dir.path() / "progressive");
  std::uintmax_t bytes = 0;
  for (const auto& f : large_files) bytes += fs::file_size(f);
  std::printf("fixtures: %zu JPEGs 6000 x 4000 (%.1f MB each), %zu JPEGs 1600 x 1067, written in %.0f s\n",
              large_files.size(), bytes / 1e6 / large_files.size(), small_files.size(), seconds_since(t));
  // Warm the page cache for both sides alike.
  for (const auto& f : large_files) (void)testsupport::read_bytes(f);
  for (const auto& f : small_files) (void)testsupport::read_bytes(f);
  for (const auto& f : prog_files) (void)testsupport::read_bytes(f);

  runtime::set_channel_transport([](std::uint64_t, std::string json) {
    // Records begin {"kind":"<kind>"; the kind's first letter tells them apart.
    if (json.size() > 9 && json[9] == 'i') ++images;
    else if (json.size() > 9 && json[9] == 'f') ++failures;
  });
  import::init_meta_cache(dir.path() / "photo-thumbs");
  preview::ensure_vips();
  // Start libvips and the pool.
  for (const auto* set : {&small_files, &large_files, &prog_files})
    if (!set->empty()) {
      (void)import::process_one(set->front());
      break;
    }
  fs::remove_all(dir.path() / "photo-thumbs");
  fs::create_directories(dir.path() / "photo-thumbs");

  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  auto measured = [&](const char* what, const std::vector<std::string>& files, const char* vt_dir) {
    if (files.empty()) return;
    fs::remove_all(dir.path() / "photo-thumbs");
    fs::create_directories(dir.path() / "photo-thumbs");
    std::printf("(load %s, decode budget %.0f MiB)\n", load_text().c_str(), preview::decode_budget() / 1048576.0);
    long base = rss_kb();
    // The cold import and the floor take turns, a few rounds each and each
    // going first in half of them, so that a burst of load on the shared
    // machine and whatever the previous run left behind weigh on both
    // alike; the medians are compared.
    std::vector<Run> colds;
    std::vector<double> floors;
    long peak = 0, floor_peak = 0;
    for (int round = 0; round < kRounds; ++round) {
      auto floor_run = [&] {
        long fp = 0;
        floors.push_back(decode_floor(files, fp));
        floor_peak = std::max(floor_peak, fp);
      };
      // First, last, last, first, ...
      const bool floor_first = (round % 4 == 1) || (round % 4 == 2);
      if (floor_first) floor_run();
      fs::remove_all(dir.path() / "photo-thumbs");
      fs::create_directories(dir.path() / "photo-thumbs");
      // The file system finishes removing the last round's entries now, not
      // while the import writes its own.
      settle(dir.path() / "photo-thumbs");
      reset_peak();
      colds.push_back(timed_import(files));
      peak = std::max(peak, peak_kb());
      if (!floor_first) floor_run();
    }
    Run warm = timed_import(files);
    double vt = vipsthumbnail_parallel(files, dir.path() / vt_dir);
    std::sort(colds.begin(), colds.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    std::sort(floors.begin(), floors.end());
    // The median; of an even count, the mean of the middle two.
    const std::size_t mid = kRounds / 2;
    Run cold = colds[mid];
    double floor = floors[mid];
    if (kRounds % 2 == 0) {
      cold.seconds = (colds[mid - 1].seconds + colds[mid].seconds) / 2;
      floor = (floors[mid - 1] + floors[mid]) / 2;
    }
    report(what, files.size(), cold, warm, vt);
    std::printf("  decode floor       %8.2f s  %8.1f photos/s  (peak %.0f MB)\n", floor, files.size() / floor,
                floor_peak / 1024.0);
    std::printf("  cold / decode floor throughput ratio: %.2f (medians of %d rounds; cold %.2f-%.2f s, floor %.2f-%.2f s)\n",
                floor / cold.seconds, kRounds, colds.front().seconds, colds.back().seconds, floors.front(),
                floors.back());
    std::printf("  peak memory during the cold import: %.0f MB (%.0f MB above %.0f MB at rest, %u workers)\n",
                peak / 1024.0, (peak - base) / 1024.0, base / 1024.0, workers);
  };
  // Baseline and progressive photos taken in turn.
  std::vector<std::string> mixed;
  const std::size_t mixed_count = std::max(large_files.size(), prog_files.size());
  for (std::size_t i = 0; mixed.size() < mixed_count && i < mixed_count; ++i) {
    if (i < large_files.size()) mixed.push_back(large_files[i]);
    if (i < prog_files.size() && mixed.size() < mixed_count) mixed.push_back(prog_files[i]);
  }
  measured("24 MP baseline JPEGs", large_files, "vt-large");
  measured("10-20 MP progressive JPEGs", prog_files, "vt-prog");
  measured("baseline and progressive JPEGs in turn", mixed, "vt-mixed");

  if (small_files.empty()) return 0;
  Run scold = timed_import(small_files);
  Run swarm = timed_import(small_files);
  double svt = vipsthumbnail_parallel(small_files, dir.path() / "vt-small");
  report("small JPEGs", small_files.size(), scold, swarm, svt);
  return 0;
}
