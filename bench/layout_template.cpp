// Converting a generated 40-layer 6000 x 4000 template into a layout:
// wall time per build and the peak resident memory of the process.
//
//   build/bench_layout_template [runs]
//
// The template is written by a child process, so the writer's own memory
// does not count towards the figure.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "layouts/template.hpp"
#include "support/psd_writer.hpp"

namespace fs = std::filesystem;
using psdw::Layer;
using Layers = std::vector<Layer>;

namespace {

// Takes the layer by value, so the caller's copy stays as it was. The name goes into an extra
// UTF-8-built block beside the fixed record name ("layer", "group"), which is how "Trang trí"
// keeps its accent.
Layer named(Layer l, const std::string& name) {
  l.blocks.push_back(psdw::luni_utf8(name));
  return l;
}

// Calls `inside` with coordinates local to the layer's box, not the canvas; x and y only place the
// box. Pixels it rejects keep all four bytes zero, so they are fully transparent.
Layer shape(const std::string& name, int x, int y, int w, int h, const std::function<bool(int, int)>& inside,
            std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  psdw::Bytes px(std::size_t(w) * h * 4, 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (inside(i, j)) {
        // The sums are cut back to eight bits and may wrap: the paper's red of 240 plus 22 is 262,
        // stored as 6.
        std::uint8_t* p = &px[(std::size_t(j) * w + i) * 4];
        // A little texture so the planes do not compress to nothing.
        p[0] = std::uint8_t(r + (i * 7 + j * 3) % 23);
        p[1] = g;
        p[2] = std::uint8_t(b + (i + j) % 11);
        p[3] = a;
      }
  return named(psdw::pixel_layer("layer", x, y, std::uint32_t(w), std::uint32_t(h), px, psdw::Comp::Rle), name);
}

Layer rect(const std::string& name, int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return shape(name, x, y, w, h, [](int, int) { return true; }, r, g, b);
}

// Layer records run from bottom to top, so the end marker comes first and the named group record
// last. A group therefore adds two records to its children.
Layers group(const std::string& name, const Layers& kids) {
  Layers out{psdw::group_end_marker()};
  out.insert(out.end(), kids.begin(), kids.end());
  out.push_back(named(psdw::group_record("group"), name));
  return out;
}

Layer text(const std::string& name, int x, int y, int w, int h) {
  Layer l = rect("t", x, y, w, h, 30, 30, 30);
  psdw::TextSpec t;
  t.text = name;
  psdw::EngineSpec e;
  e.fonts = {"Serif"};
  psdw::Style st;
  st.font = 0;
  st.size = 120;
  // The one run and the one paragraph each span the whole string, 7 for "Title 0". size() counts
  // bytes, which equals characters only while the titles stay ASCII.
  e.runs.push_back({int(name.size()), st});
  e.paras.push_back({int(name.size()), 0});
  t.engine_data = psdw::engine_data(e);
  l.blocks.push_back(psdw::tysh_block(t));
  return named(l, name);
}

// Layers are appended bottom first, so the order of the add calls is the stacking order.
void write_template(const fs::path& path) {
  const int W = 6000, H = 4000;
  Layers all;
  auto add = [&](Layers ls) { all.insert(all.end(), ls.begin(), ls.end()); };
  int count = 0;
  // 1 background photo, 3 paper textures.
  add({rect("paper", 0, 0, W, H, 240, 230, 210)});
  for (int i = 0; i < 3; ++i)
    add({shape("texture", 0, i * 1300, W, 1300, [i](int x, int y) { return (x + y * (i + 2)) % 9 < 4; }, 200, 190,
               180, 60)});
  count += 4;
  // 8 photo frames: rectangles, a circle and a turned one.
  Layers frames;
  // Three columns by two rows: i = 4 gives column 1, row 1, so x = 2100 and y = 2100.
  for (int i = 0; i < 6; ++i) frames.push_back(rect("frame", 200 + (i % 3) * 1900, 300 + (i / 3) * 1800, 1600, 1500, 120, 120, 120));
  frames.push_back(shape("circle", 2400, 1400, 1200, 1200, [](int x, int y) { return std::hypot(x - 600, y - 600) < 600; },
                         100, 100, 100));
  double a = 12 * M_PI / 180, c = std::cos(a), s = std::sin(a);
  // Turns each pixel's offset from the centre back by 12 degrees and tests it against an upright
  // 1000 x 700 rectangle. The turned corners reach about 562 px sideways, inside the box's 700.
  frames.push_back(shape("turned", 4200, 2200, 1400, 1400, [=](int x, int y) {
    double dx = x - 700, dy = y - 700;
    return std::abs(dx * c + dy * s) <= 500 && std::abs(-dx * s + dy * c) <= 350;
  }, 100, 100, 100));
  add(group("image", frames));
  count += 8;
  // 12 decorations in a named group.
  Layers deco;
  for (int i = 0; i < 12; ++i)
    deco.push_back(shape("flower", 150 + i * 480, 3300, 400, 400,
                         [](int x, int y) { return std::hypot(x - 200, y - 200) < 190 && (x / 20 + y / 20) % 2; },
                         std::uint8_t(200 - i * 10), 60, std::uint8_t(80 + i * 10)));
  add(group("Trang trí", deco));
  count += 12;
  // 8 texts.
  Layers texts;
  for (int i = 0; i < 8; ++i) texts.push_back(text("Title " + std::to_string(i), 300 + i * 700, 100, 600, 150));
  add(group("text", texts));
  count += 8;
  // 8 ungrouped art layers above the photos, 2 clipped onto the first.
  for (int i = 0; i < 6; ++i)
    add({shape("border", i * 1000, 0, 1000, 60, [](int, int) { return true; }, 20, 20, 20)});
  Layer glow = shape("glow", 0, 0, 1000, 60, [](int x, int) { return x % 3 == 0; }, 255, 255, 255, 128);
  glow.clipping = 1;
  add({glow, glow});
  count += 8;
  // The count leaves out group records: 40 layers, and 46 records with two more for each of the
  // three groups. It has to be printed before `all` is moved from below.
  std::fprintf(stderr, "template: %d pixel layers, %zu records\n", count, all.size());

  psdw::Doc d;
  d.width = W;
  d.height = H;
  d.layers = std::move(all);
  auto bytes = psdw::write(d);
  // The temporary stream is flushed and closed at the end of this statement, which matters because
  // the child leaves through _exit.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ru_maxrss is in KiB on Linux and is a high-water mark that never falls. RUSAGE_SELF leaves out
// the child that wrote the template.
long peak_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run, even for an argument atoi reads as 0, so the median and best below have an
  // element to read.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/bench-layout-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  fs::path psd = dir / "template.psd";
  pid_t pid = fork();
  if (pid == 0) {
    write_template(psd);
    // Skips the exit handlers and stdio buffers inherited from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "writing the template failed\n");
    return 1;
  }
  std::fprintf(stderr, "template file: %.1f MiB\n", double(fs::file_size(psd)) / (1 << 20));
  // Read before the first build, so the final peak can be set against what the process had already
  // used.
  long before = peak_mib();
  std::vector<double> secs;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = layouts::build_layout(psd.string(), (dir / "out").string(), "bench");
    auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      std::fprintf(stderr, "build failed: %s\n", r.error().c_str());
      return 1;
    }
    secs.push_back(std::chrono::duration<double>(t1 - t0).count());
    std::printf("run %d: %.3f s, %llu slots\n", i + 1, secs.back(), static_cast<unsigned long long>(*r));
  }
  std::sort(secs.begin(), secs.end());
  // With an even number of runs this is the upper of the middle two: index 2 of 4.
  std::printf("median %.3f s, best %.3f s; peak RSS %ld MiB (before the builds %ld MiB)\n", secs[secs.size() / 2],
              secs.front(), peak_mib(), before);
  // The error_code overload keeps a failed cleanup from throwing after the results are printed.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
