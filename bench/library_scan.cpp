// Library scans: a generated library of layouts (JSON files with their
// thumbnail and background beside them) and elements (PNG files in
// category folders with their dates), scanned cold and warm, beside a plain
// `find` walk of the same tree in the same run.
//
//   build/bench_library_scan [layouts=5000] [elements=5000]
//
// "Cold" drops the file data of the tree from the page cache (fadvise on
// each file, nothing global), so the scan reads every layout file and image
// header from disk; folder entries stay cached for both the scan and find.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elements/elements.hpp"
#include "layouts/library.hpp"
#include "support/images.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void write_text(const fs::path& p, const std::string& s) {
  testsupport::write_bytes(p.string(), std::vector<std::uint8_t>(s.begin(), s.end()));
}

// A layout file of the size the template import writes (a few KB).
std::string layout_json(int i) {
  std::string slots;
  for (int s = 0; s < 1 + i % 6; ++s)
    slots += fmt::format(R"({}{{"x":{},"y":0.1,"w":0.3,"h":0.4,"rotDeg":0,"shape":"rect"}})", s ? "," : "", s * 0.1);
  std::string texts;
  for (int t = 0; t < 3; ++t)
    texts += fmt::format(R"({}{{"x":0.2,"y":{},"w":0.5,"h":0.05,"content":"Wedding day {}","font":"Playfair Display",)"
                         R"("fontSizeFrac":0.03,"color":"#333333","align":"center"}})",
                         t ? "," : "", 0.7 + t * 0.05, t);
  return fmt::format(R"({{"canvas":{{"ratioWH":2.0,"canvasPx":{{"w":6000,"h":3000}}}},"photoSlots":[{}],"texts":[{}],)"
                     R"("elements":[],"zOrder":["bg","s0","t0"],"bgHasText":false{}}})",
                     slots, texts, i % 3 == 0 ? fmt::format(R"(,"added":"2025-0{}-1{}")", 1 + i % 9, i % 10) : "");
}

void generate(const fs::path& root, int layouts, int elements) {
  for (int i = 0; i < layouts; ++i) {
    fs::path dir = root / "layouts" / fmt::format("size-{}", i % 10) / fmt::format("group-{}", i % 4);
    if (i < 40) fs::create_directories(dir);
    std::string id = fmt::format("L{:05}", i);
    write_text(dir / (id + ".json"), layout_json(i));
    write_text(dir / (id + ".thumb.jpg"), std::string(2000, 'j'));
    write_text(dir / (id + ".bg.jpg"), std::string(4000, 'b'));
  }
  auto png = testsupport::make_pixels(64, 48, 4, [](int x, int y, std::uint8_t* p) {
    p[0] = std::uint8_t(x * 4);
    p[1] = std::uint8_t(y * 5);
    p[2] = 90;
    p[3] = 255;
  });
  fs::path master = root / "master.png";
  testsupport::write_png(master.string(), png);
  auto png_bytes = testsupport::read_bytes(master.string());
  fs::remove(master);
  const int folders = 25;
  for (int f = 0; f < folders; ++f) {
    fs::path dir = root / "elements" / fmt::format("cat-{}", f);
    fs::create_directories(dir);
    std::string dates = "{";
    for (int i = f; i < elements; i += folders) {
      std::string id = fmt::format("E{:05}", i);
      testsupport::write_bytes((dir / (id + ".png")).string(), png_bytes);
      if (i % 4 == 0) dates += fmt::format(R"({}"{}":{{"added":"2025-02-{:02}"}})", dates.size() > 1 ? "," : "", id, 1 + i % 28);
    }
    write_text(dir / "elements.json", dates + "}");
  }
}

// Drops the tree's file data from the page cache.
void evict(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

double time_find(const fs::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string r = root.string();
  char* argv[] = {const_cast<char*>("find"), r.data(), const_cast<char*>("-type"), const_cast<char*>("f"), nullptr};
  auto t = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = since(t);
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

struct ScanTime {
  double seconds;
  std::size_t rows;
};

ScanTime time_scan(const fs::path& root) {
  auto t = Clock::now();
  auto l = layouts::scan_layout_library((root / "layouts").string());
  auto e = elements::scan_element_folder((root / "elements").string(), std::nullopt);
  double s = since(t);
  if (!l || !e) {
    std::fprintf(stderr, "scan failed\n");
    std::exit(1);
  }
  return {s, l->size() + e->size()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int layouts = argc > 1 ? std::atoi(argv[1]) : 5000;
  int elements = argc > 2 ? std::atoi(argv[2]) : 5000;
  testsupport::TempDir tmp;
  fs::path root = tmp.path() / "library";
  auto t = Clock::now();
  generate(root, layouts, elements);
  std::printf("generated %d layouts and %d elements in %.2f s\n", layouts, elements, since(t));

  // Cold: file data evicted before each run of either side.
  std::vector<double> cold_scan, cold_find, warm_scan, warm_find;
  std::size_t rows = 0;
  for (int i = 0; i < 3; ++i) {
    evict(root);
    cold_find.push_back(time_find(root));
    evict(root);
    auto s = time_scan(root);
    cold_scan.push_back(s.seconds);
    rows = s.rows;
  }
  time_scan(root);
  for (int i = 0; i < 5; ++i) {
    warm_find.push_back(time_find(root));
    warm_scan.push_back(time_scan(root).seconds);
  }
  std::printf("rows listed: %zu\n", rows);
  std::printf("cold: scan %.3f s, find %.3f s, ratio %.1f\n", median(cold_scan), median(cold_find),
              median(cold_scan) / median(cold_find));
  std::printf("warm: scan %.3f s, find %.3f s, ratio %.1f\n", median(warm_scan), median(warm_find),
              median(warm_scan) / median(warm_find));
  return 0;
}
