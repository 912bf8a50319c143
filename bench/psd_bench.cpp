// Reading, decoding, extracting and compositing a generated 6000 x 4000
// document of 40 layers, beside two general PSD libraries on the same file
// in the same run: psd-tools and ag-psd (installed by bench/setup-peers.sh;
// a peer that is missing is left out). Decoding is also measured on two
// documents ag-psd writes itself at set-up (6000 x 4000 and 7000 x 5000, 40
// layers; bench/peers/ag_psd_write.mjs), wall and CPU time beside ag-psd's. Each measurement runs in a fresh
// process so its peak memory is its own and not the generator's; every
// figure is the median of the runs (3 unless told).
//
//   bench_psd_bench              run the measurements and the peers
//   bench_psd_bench --runs N     median of N runs
//   bench_psd_bench --no-peers   our measurements only
//   bench_psd_bench --keep       keep the generated documents
//   bench_psd_bench --peer-written  only decoding of the documents ag-psd
//                                wrote, beside ag-psd, and the refusals of
//                                the ZIP zeros
//   bench_psd_bench --seeds DIR  write small fixture documents (fuzz seeds)
//   bench_psd_bench --digest OUT write digests of every result (extracted PNGs
//                                decoded, layers.json, previews, full-size
//                                composites, decoded layers) of a fixed set of
//                                generated documents: the files of two builds
//                                compare with diff, so a faster path proves
//                                itself pixel-exact against the one it replaces
//                                (build the old commit in a folder of its own,
//                                run both, diff the two files)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <openssl/sha.h>
#include <vips/vips.h>

#include "base/file.hpp"
#include "base/hex.hpp"
#include "psd/extract.hpp"
#include "support/psd_writer.hpp"

namespace fs = std::filesystem;
using psdw::Bytes;
using psdw::Comp;

namespace {

void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Content that compresses like flat artwork: blocks of colour with edges.
Bytes artwork(std::uint32_t w, std::uint32_t h, int seed) {
  Bytes px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      unsigned bx = x / 24, by = y / 24;
      p[0] = std::uint8_t(bx * 3 + by * 5 + seed * 13);
      p[1] = std::uint8_t(bx * 7 + seed * 31);
      p[2] = std::uint8_t(by * 11 + seed * 7);
      // A soft edge on the right quarter, holes in a checker of large cells.
      unsigned a = ((x / 256 + y / 256) % 5 == 0) ? 0 : 255;
      if (x > w * 3 / 4) a = a * (w - x) / (w / 4 + 1);
      p[3] = std::uint8_t(a);
    }
  return px;
}

// Content that compresses like a photograph in its left part (fine noise
// over gradients defeats PackBits) and like artwork in the rest.
Bytes photo(std::uint32_t w, std::uint32_t h, int seed) {
  Bytes px = artwork(w, h, seed);
  std::uint32_t split = w * 9 / 20;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < split; ++x) {
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      std::uint32_t r = (x * 2654435761u) ^ (y * 2246822519u) ^ std::uint32_t(seed * 3266489917u);
      r ^= r >> 15;
      r *= 2246822519u;
      r ^= r >> 13;
      p[0] = std::uint8_t(x / 7 + y / 11 + (r & 15));
      p[1] = std::uint8_t(x / 13 + y / 5 + ((r >> 4) & 15));
      p[2] = std::uint8_t(x / 17 + y / 9 + ((r >> 8) & 15));
    }
  return px;
}

// The merged-image section of the big document: none, a real composite
// (our preview reads it), or a uniform one, which our preview does not
// trust and so draws from the layers while the peers still find the
// section they need.
enum class MergedKind { None, Real, Uniform };

// The 6000 x 4000 document of 40 layers: mixed compressions and artwork
// (the digests), or PackBits throughout with photographic content, about
// 600 MiB (the benchmark).
psdw::Doc big_document(MergedKind merged, bool photographic = false) {
  psdw::Doc d;
  d.width = 6000;
  d.height = 4000;
  const char* blends[] = {"norm", "mul ", "scrn", "over", "sLit", "hLit", "dark", "lite", "colr", "norm"};
  const Comp comps[] = {Comp::Rle, Comp::Zip, Comp::ZipPred, Comp::Rle};
  for (int i = 0; i < 40; ++i) {
    if (i == 10 || i == 25) d.layers.push_back(psdw::group_end_marker());
    std::uint32_t w = 1500 + (i * 397) % 4500, h = 1000 + (i * 271) % 3000;
    std::int32_t left = std::int32_t((i * 613) % (6000 - w + 200)) - 100;
    std::int32_t top = std::int32_t((i * 419) % (4000 - h + 200)) - 100;
    auto l = psdw::pixel_layer("Layer " + std::to_string(i), left, top, w, h,
                               photographic ? photo(w, h, i) : artwork(w, h, i),
                               photographic ? Comp::Rle : comps[i % 4]);
    l.blend = blends[i % 10];
    l.opacity = std::uint8_t(255 - (i % 3) * 40);
    if (i % 7 == 3) l.clipping = 1;
    if (i % 5 == 0) {
      Bytes mask(std::size_t(w / 2) * (h / 2));
      for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = std::uint8_t(k % (w / 2) < w / 4 ? 255 : 96);
      psdw::add_mask(l, left, top, left + std::int32_t(w / 2), top + std::int32_t(h / 2), mask, 255, false,
                     Comp::Rle);
    }
    d.layers.push_back(std::move(l));
    if (i == 20) d.layers.push_back(psdw::group_record("Group A"));
    if (i == 30) d.layers.push_back(psdw::group_record("Group B", true));
  }
  if (merged == MergedKind::Uniform) {
    d.merged = psdw::Merged{Comp::Rle, std::vector<Bytes>(3, Bytes(std::size_t(6000) * 4000, 255)), std::nullopt};
  } else if (merged == MergedKind::Real) {
    auto px = photographic ? photo(6000, 4000, 99) : artwork(6000, 4000, 99);
    std::vector<Bytes> planes(3, Bytes(std::size_t(6000) * 4000));
    for (std::size_t k = 0; k < planes[0].size(); ++k)
      for (int c = 0; c < 3; ++c) planes[c][k] = px[k * 4 + c];
    d.merged = psdw::Merged{Comp::Rle, std::move(planes), std::nullopt};
  }
  return d;
}

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
  std::string note;
  double cpu = 0;  // the child's whole CPU time, when its note gives it
  double lo = 0, hi = 0, cpu_lo = 0, cpu_hi = 0;  // range over the runs
};

// The machine's load, printed with every comparison: the machine may be
// shared, and wall times then say less than CPU times and ratios.
std::string load_text() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return "load " + a + " " + b + " " + c;
}

// One measured operation, run in a fresh process (see main).
std::string run_op(const std::string& op, const fs::path& file, const fs::path& dir) {
  if (op == "thumb") return psd::thumb_for(file.string(), dir / "thumbs") ? "ok" : "failed";
  if (op == "extract") {
    auto r = psd::extract_layers(file.string(), dir.string());
    if (!r) return r.error();
    std::uintmax_t png = 0;
    for (const auto& l : r->layers) png += fs::file_size(l.png);
    char note[64];
    std::snprintf(note, sizeof note, "%zu layers, PNG %.1f MiB", r->layers.size(), double(png) / 1048576.0);
    return note;
  }
  // Read as extraction and thumbnails read a document.
  auto bytes = psd::DocumentBytes::open(file.string(), psd::kMaxFileBytes);
  if (!bytes) return "read failed";
  auto doc = psd::parse(std::move(*bytes));
  if (!doc) return doc.error();
  if (op == "parse") return std::to_string(doc->layers.size()) + " records";
  if (op == "decode") {
    // Every visible layer at scale 1, in order, as extraction decodes them.
    auto leaves = psd::visible_leaves(*doc);
    psd::LeafStream ls(*doc, 1.0);
    std::size_t n = 0;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      bool keep = i + 1 < leaves.size() && doc->layers[leaves[i + 1].index].clipping;
      auto img = ls.decode(leaves[i].index, keep);
      if (!img) return img.error();
      n += img->has_value();
      // Done with it, as extraction is once it has written the picture.
      if (*img) ls.recycle(std::move(**img));
    }
    return std::to_string(n) + " layers";
  }
  std::uint32_t side = op == "preview640" ? 640 : op == "composite" ? std::max(doc->width, doc->height) : 480;
  auto p = psd::preview(*doc, side);
  return p ? std::to_string(p->w) + "x" + std::to_string(p->h) : p.error();
}

// Runs a program in a new process image that prints "seconds peak-kB
// note", so that its peak memory is its own, not the generator's.
Measure run_child(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Measure m;
  std::sscanf(got.c_str(), "%lf %ld", &m.seconds, &m.peak_kb);
  auto sp = got.find(' ', got.find(' ') + 1);
  if (sp != std::string::npos) m.note = got.substr(sp + 1);
  if (auto c = m.note.rfind("(cpu "); c != std::string::npos) m.cpu = std::atof(m.note.c_str() + c + 5);
  return m;
}

int g_runs = 3;

// The median of the runs (by time); each run gets a fresh output folder.
Measure median_of(const std::function<Measure(const fs::path&)>& once, const fs::path& dir) {
  std::vector<Measure> all;
  for (int i = 0; i < g_runs; ++i) {
    fs::path out = dir / ("run-" + std::to_string(i));
    all.push_back(once(out));
    std::error_code ec;
    fs::remove_all(out, ec);
  }
  std::sort(all.begin(), all.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  Measure m = all[all.size() / 2];
  m.lo = all.front().seconds;
  m.hi = all.back().seconds;
  std::vector<long> peaks;
  std::vector<double> cpus;
  for (const auto& a : all) peaks.push_back(a.peak_kb), cpus.push_back(a.cpu);
  std::sort(peaks.begin(), peaks.end());
  std::sort(cpus.begin(), cpus.end());
  m.peak_kb = peaks[peaks.size() / 2];
  m.cpu = cpus[cpus.size() / 2];
  m.cpu_lo = cpus.front();
  m.cpu_hi = cpus.back();
  return m;
}

Measure ours(const std::string& op, const fs::path& file, const fs::path& dir) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  return median_of([&](const fs::path& out) { return run_child({self, "--child", op, file.string(), out.string()}); },
                   dir);
}

const fs::path kPeers = fs::path(VELMAR_SOURCE_DIR) / "bench" / "peers";

bool have_psd_tools() { return std::system("/usr/bin/python3 -c 'import psd_tools' >/dev/null 2>&1") == 0; }
bool have_ag_psd() { return fs::exists(kPeers / "node_modules" / "ag-psd" / "package.json"); }

Measure psd_tools(const std::string& op, const fs::path& file, const fs::path& dir) {
  return median_of(
      [&](const fs::path& out) {
        return run_child({"/usr/bin/python3", (kPeers / "psd_tools_peer.py").string(), op, file.string(), out.string()});
      },
      dir);
}

Measure ag_psd(const std::string& op, const fs::path& file, const fs::path& dir) {
  std::string node = "/usr/bin/node";
  if (const char* n = std::getenv("NODE")) node = n;
  return median_of(
      [&](const fs::path&) { return run_child({node, (kPeers / "ag_psd_peer.mjs").string(), op, file.string()}); },
      dir);
}

void report(const char* what, const Measure& m) {
  if (m.seconds <= 0 && m.peak_kb == 0) {
    std::printf("%-48s failed to run\n", what);
    return;
  }
  std::printf("%-48s %8.3f s   peak RSS %7.1f MiB   %s\n", what, m.seconds, double(m.peak_kb) / 1024.0,
              m.note.c_str());
  std::fflush(stdout);
}

void ratio(const char* what, const Measure& us, const Measure& peer) {
  if (us.seconds <= 0 || peer.seconds <= 0) return;
  std::printf("  -> %-44s %6.2fx faster, %5.2fx the memory\n", what, peer.seconds / us.seconds,
              double(us.peak_kb) / double(std::max(peer.peak_kb, 1L)));
  std::fflush(stdout);
}

// Wall and CPU time of ours beside a peer's on one file, each the median of
// the runs with its range, and the ratios of the medians.
void versus(const char* what, const Measure& us, const Measure& peer) {
  if (us.seconds <= 0 || peer.seconds <= 0) return;
  std::printf("  -> %s (%s)\n", what, load_text().c_str());
  std::printf("       wall  ours %6.3f s (%.3f-%.3f)  peer %6.3f s (%.3f-%.3f)  -> %5.2fx\n", us.seconds, us.lo, us.hi,
              peer.seconds, peer.lo, peer.hi, peer.seconds / us.seconds);
  if (us.cpu > 0 && peer.cpu > 0)
    std::printf("       cpu   ours %6.2f s (%.2f-%.2f)  peer %6.2f s (%.2f-%.2f)  -> %5.2fx\n", us.cpu, us.cpu_lo,
                us.cpu_hi, peer.cpu, peer.cpu_lo, peer.cpu_hi, peer.cpu / us.cpu);
  std::fflush(stdout);
}

void seeds(const fs::path& dir) {
  fs::create_directories(dir);
  int n = 0;
  auto put = [&](const psdw::Doc& d) { write_bytes(dir / ("seed" + std::to_string(n++) + ".psd"), psdw::write(d)); };
  for (Comp c : {Comp::Raw, Comp::Rle, Comp::Zip, Comp::ZipPred})
    for (std::uint16_t v : {1, 2}) {
      psdw::Doc d;
      d.width = 16;
      d.height = 12;
      d.version = v;
      d.layers.push_back(psdw::pixel_layer("a", -3, 2, 10, 6, artwork(10, 6, int(c)), c, v == 2));
      auto b = psdw::solid_layer("b", 4, 4, 8, 8, 9, 8, 7, 200, c, v == 2);
      b.clipping = 1;
      b.blend = "mul ";
      d.layers.push_back(b);
      put(d);
    }
  {
    psdw::Doc d;
    d.width = 20;
    d.height = 20;
    d.layers.push_back(psdw::group_end_marker());
    auto m = psdw::solid_layer("masked", 0, 0, 10, 10, 1, 2, 3);
    psdw::add_mask(m, 2, 2, 8, 8, Bytes(36, 128), 255, false, Comp::Rle);
    m.blocks.push_back(psdw::luni_utf8("Lớp có mặt nạ"));
    m.blocks.push_back(psdw::fill_opacity(128));
    d.layers.push_back(m);
    auto adj = psdw::solid_layer("adj", 0, 0, 20, 20, 0, 0, 0);
    adj.blocks.push_back(psdw::key_only("levl"));
    d.layers.push_back(adj);
    d.layers.push_back(psdw::group_record("G", false, false, 128));
    d.negative_count = true;
    d.channels = 4;
    std::vector<Bytes> planes;
    for (int c = 0; c < 4; ++c) planes.push_back(Bytes(400, std::uint8_t(c * 60 + 10)));
    planes[0][5] = 1;
    d.merged = psdw::Merged{Comp::Rle, planes, std::nullopt};
    put(d);
  }
  {
    psdw::EngineSpec e;
    e.fonts = {"Arial", "\"Times New Roman\""};
    psdw::Style a, b;
    a.font = 0;
    a.size = 30;
    a.color = std::array<double, 4>{1, 0.2, 0.4, 0.6};
    a.bold = true;
    b.font = 1;
    b.size = 12;
    b.auto_leading = false;
    b.leading = 20;
    b.kerning = 10;
    e.runs = {{5, a}, {6, b}};
    e.paras = {{6, 2}, {5, std::nullopt}};
    e.shape_type = 1;
    psdw::TextSpec t;
    t.text = "Xin chào\rbạn (ơi)";
    t.engine_data = psdw::engine_data(e);
    t.bounds = std::array<double, 4>{0, 0, 100, 40};
    t.xy = 0.5;
    t.warp_style = "warpArc";
    t.warp_value = 40;
    psdw::Doc d;
    d.width = 64;
    d.height = 32;
    auto l = psdw::solid_layer("text", 1, 1, 30, 10, 0, 0, 0, 255, Comp::Rle);
    l.blocks.push_back(psdw::tysh_block(t));
    d.layers.push_back(l);
    d.mode = 1;
    d.channels = 1;
    d.merged = psdw::Merged{Comp::Raw, {artwork(64, 32, 3)}, std::nullopt};
    d.merged->planes[0].resize(64 * 32);
    put(d);
  }
  std::printf("wrote %d seeds to %s\n", n, dir.c_str());
}


// ---------------------------------------------------------------- digests

std::string sha(const std::uint8_t* p, std::size_t n) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(p, n, d);
  return base::hex(std::span<const std::uint8_t>(d, 16));
}

// A document that uses every path of the decoder: all four compressions,
// enabled, disabled and out-of-rectangle masks, clipping chains (also across
// a group boundary), layers hanging over every border, blend modes,
// opacity and fill, no transparency channel, hidden layers, tiny layers.
psdw::Doc mixed_document(std::uint32_t W, std::uint32_t H, bool psb, bool gray) {
  psdw::Doc d;
  d.width = W;
  d.height = H;
  d.version = psb ? 2 : 1;
  if (gray) d.mode = 1, d.channels = 1;
  const Comp comps[] = {Comp::Raw, Comp::Rle, Comp::Zip, Comp::ZipPred};
  const char* blends[] = {"norm", "mul ", "scrn", "over", "sLit", "hLit", "dark", "lite", "colr", "sat "};
  for (int i = 0; i < 18; ++i) {
    if (i == 6) d.layers.push_back(psdw::group_end_marker());
    std::uint32_t w = W / 3 + (std::uint32_t(i) * 977) % (W / 2), h = H / 3 + (std::uint32_t(i) * 613) % (H / 2);
    if (i == 9) w = 1, h = 1;
    std::int32_t left = std::int32_t((i * 1237) % int(W)) - std::int32_t(W / 5);
    std::int32_t top = std::int32_t((i * 811) % int(H)) - std::int32_t(H / 5);
    auto px = artwork(w, h, i);
    for (std::size_t k = 0; k < px.size(); k += 4) px[k + 3] = std::uint8_t(px[k + 3] ^ ((k / 4 * 2654435761u) >> 27));
    auto l = psdw::pixel_layer("L" + std::to_string(i), left, top, w, h, px, comps[i % 4], psb, gray);
    l.blend = blends[i % 10];
    l.opacity = std::uint8_t(255 - (i % 4) * 37);
    if (i % 5 == 2) l.blocks.push_back(psdw::fill_opacity(std::uint8_t(90 + i)));
    if (i % 4 == 1 || i == 7) l.clipping = 1;
    if (i == 11) l.channels.erase(l.channels.begin());  // no transparency channel: opaque
    if (i == 13) l.flags = 2;                           // hidden
    if (i % 3 == 0 && w > 4 && h > 4) {
      std::uint32_t mw = w / 2 + 3, mh = h / 2 + 5;
      Bytes mask(std::size_t(mw) * mh);
      for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = std::uint8_t((k * 7 + k / mw * 3) % 256);
      psdw::add_mask(l, left + std::int32_t(w / 4), top - 2, left + std::int32_t(w / 4 + mw),
                     top - 2 + std::int32_t(mh), mask, i % 2 ? 255 : 0, i == 6, comps[(i + 1) % 4], psb);
    }
    d.layers.push_back(std::move(l));
    if (i == 8) d.layers.push_back(psdw::group_record("G", false, false, 200));
  }
  return d;
}

std::string digest_image(const std::uint8_t* p, std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h) + " " + sha(p, std::size_t(w) * h * 4);
}

std::string png_digest(const fs::path& p) {
  VipsImage* im = vips_image_new_from_file(p.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!im) return "unreadable";
  size_t n = 0;
  void* mem = vips_image_write_to_memory(im, &n);
  std::string out = std::to_string(vips_image_get_width(im)) + "x" + std::to_string(vips_image_get_height(im)) +
                    "x" + std::to_string(vips_image_get_bands(im)) + " " +
                    sha(static_cast<const std::uint8_t*>(mem), n);
  g_free(mem);
  g_object_unref(im);
  return out;
}

void digest(const fs::path& out_file) {
  VIPS_INIT("bench");
  std::string tpl = (fs::temp_directory_path() / "psd-digest-XXXXXX").string();
  fs::path dir = ::mkdtemp(tpl.data());
  std::ofstream out(out_file);
  struct Named {
    const char* name;
    psdw::Doc doc;
  };
  std::vector<Named> docs;
  docs.push_back({"mixed", mixed_document(1800, 1200, false, false)});
  docs.push_back({"gray", mixed_document(900, 700, false, true)});
  docs.push_back({"psb-wide", mixed_document(12400, 2000, true, false)});
  docs.push_back({"big", big_document(MergedKind::None)});
  for (auto& [name, doc] : docs) {
    fs::path file = dir / (std::string(name) + ".psd");
    write_bytes(file, psdw::write(doc));
    doc = {};
    auto t0 = std::chrono::steady_clock::now();
    auto r = psd::extract_layers(file.string(), (dir / "out").string());
    if (!r) {
      out << name << " extract: " << r.error() << "\n";
    } else {
      auto j = psd::to_ordered_json(*r);
      for (auto& l : j["layers"]) {
        fs::path png = l["png"].get<std::string>();
        out << name << " png " << png.filename().string() << " " << png_digest(png) << "\n";
        l["png"] = png.filename().string();
      }
      out << name << " layers.json " << j.dump() << "\n";
    }
    auto bytes = base::read_file_bytes(file, psd::kMaxFileBytes);
    auto p = psd::parse(std::move(*bytes));
    for (std::uint32_t side : {480u, 640u, std::max(p->width, p->height)}) {
      auto pic = psd::preview(*p, side);
      out << name << " preview " << side << " "
          << (pic ? digest_image(pic->pixels.data(), pic->w, pic->h) : pic.error()) << "\n";
    }
    auto leaves = psd::visible_leaves(*p);
    for (double scale : {1.0, 0.37}) {
      psd::LeafStream ls(*p, scale);
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        bool keep = i + 1 < leaves.size() && p->layers[leaves[i + 1].index].clipping;
        auto img = ls.decode(leaves[i].index, keep);
        out << name << " leaf " << i << " @" << scale << " ";
        if (!img)
          out << img.error();
        else if (!*img)
          out << "nothing";
        else
          out << (*img)->x << "," << (*img)->y << " " << digest_image((*img)->pixels.data(), (*img)->w, (*img)->h);
        out << "\n";
        // Given back, as the decode measurement does: a later layer written
        // into it must not show what it held.
        if (img && *img) ls.recycle(std::move(**img));
      }
    }
    std::printf("%s: %.1f s\n", name, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::fflush(stdout);
    fs::remove(file);
    std::error_code ec;
    fs::remove_all(dir / "out", ec);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf("wrote %s\n", out_file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
    seeds(argv[2]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--digest") == 0) {
    digest(argv[2]);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    auto t0 = std::chrono::steady_clock::now();
    std::string note = run_op(argv[2], argv[3], argv[4]);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The high-water mark of this process image (getrusage's ru_maxrss would
    // also count the generator that forked it).
    long hwm = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
    struct rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("%f %ld %s (cpu %.2f s)", s, hwm, note.c_str(),
                double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6);
    return 0;
  }
  bool keep = false, peers = true, only_peer_written = false;
  for (int i = 1; i < argc; ++i) {
    keep |= std::strcmp(argv[i], "--keep") == 0;
    only_peer_written |= std::strcmp(argv[i], "--peer-written") == 0;
    peers &= std::strcmp(argv[i], "--no-peers") != 0;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) g_runs = std::max(1, std::atoi(argv[++i]));
  }
  std::string tpl = (fs::temp_directory_path() / "psd-bench-XXXXXX").string();
  fs::path dir = ::mkdtemp(tpl.data());
  fs::path with_merged = dir / "merged.psd", layers_only = dir / "layers.psd";

  auto t0 = std::chrono::steady_clock::now();
  if (!only_peer_written) {
    auto b = psdw::write(big_document(MergedKind::Real, true));
    write_bytes(with_merged, b);
    std::printf("generated %s: %.1f MiB\n", with_merged.c_str(), double(b.size()) / 1048576.0);
  }
  if (!only_peer_written) {
    auto b = psdw::write(big_document(MergedKind::Uniform, true));
    write_bytes(layers_only, b);
    std::printf("generated %s: %.1f MiB (uniform merged image: drawn from the layers)\n", layers_only.c_str(),
                double(b.size()) / 1048576.0);
  }
  // 3.5 MB declaring a 30000 x 30000 layer whose four ZIP planes are zeros.
  fs::path bomb = dir / "zip-zeros.psd";
  {
    auto b = psdw::write(psdw::zip_zeros_document());
    write_bytes(bomb, b);
    std::printf("generated %s: %.1f MiB (one 30000 x 30000 layer of ZIP zeros)\n", bomb.c_str(),
                double(b.size()) / 1048576.0);
  }
  // Two documents written by ag-psd itself: its PackBits rows, channel
  // order and mask records rather than ours. Written once into
  // bench/peers/docs (not committed) and again only when the writer changes.
  std::vector<fs::path> peer_written;
  if (peers && have_ag_psd()) {
    std::string node = "/usr/bin/node";
    if (const char* n = std::getenv("NODE")) node = n;
    const fs::path writer = kPeers / "ag_psd_write.mjs", docs = kPeers / "docs";
    std::error_code ec;
    fs::create_directories(docs, ec);
    for (auto [w, h] : {std::pair{6000, 4000}, std::pair{7000, 5000}}) {
      fs::path f = docs / ("ag-psd-" + std::to_string(w) + "x" + std::to_string(h) + ".psd");
      if (!fs::exists(f) || fs::last_write_time(f) < fs::last_write_time(writer)) {
        fs::path part = dir / f.filename();
        std::string cmd = node + " " + writer.string() + " " + part.string() + " " + std::to_string(w) + " " +
                          std::to_string(h);
        if (std::system(cmd.c_str()) != 0 || !fs::exists(part)) continue;
        fs::copy_file(part, f, fs::copy_options::overwrite_existing, ec);
        fs::remove(part, ec);
        if (ec) continue;
      }
      std::printf("ag-psd wrote %s: %.1f MiB\n", f.c_str(), double(fs::file_size(f)) / 1048576.0);
      peer_written.push_back(f);
    }
  }
  std::printf("generation took %.1f s; medians of %d runs; the machine may be shared, so times vary\n\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), g_runs);

  bool tools = peers && have_psd_tools(), ag = peers && have_ag_psd();
  if (peers && !(tools && ag)) std::printf("(peers missing: run bench/setup-peers.sh)\n\n");

  auto bomb_refusals = [&] {
    report("preview 480 of the ZIP zeros (refused)", ours("preview", bomb, dir));
    report("preview 640 of the ZIP zeros (refused)", ours("preview640", bomb, dir));
    report("thumb_for of the ZIP zeros (refused)", ours("thumb", bomb, dir));
    report("decode every layer of the ZIP zeros (refused)", ours("decode", bomb, dir));
    report("extract_layers of the ZIP zeros (refused)", ours("extract", bomb, dir));
    report("full-size composite of the ZIP zeros (refused)", ours("composite", bomb, dir));
  };
  auto peer_written_decodes = [&] {
    for (const auto& f : peer_written) {
      std::string name = f.filename().string();
      auto us = ours("decode", f, dir);
      report(("decode every layer, " + name).c_str(), us);
      auto m = ag_psd("decode", f, dir);
      report("  ag-psd: every layer as raw image data", m);
      versus(("ours vs ag-psd on " + name).c_str(), us, m);
    }
  };
  if (only_peer_written) {
    peer_written_decodes();
    bomb_refusals();
    if (!keep) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    return 0;
  }

  report("read + parse (40 layers, PackBits)", ours("parse", layers_only, dir));
  report("read + parse + preview 480 (merged image)", ours("preview", with_merged, dir));
  report("read + parse + preview 480 (from layers)", ours("preview", layers_only, dir));
  report("read + parse + preview 640 (from layers)", ours("preview640", layers_only, dir));
  report("thumb_for (cold, merged image)", ours("thumb", with_merged, dir));

  // One of ours, then the peer on the same file and the ratios.
  auto beside = [&](const char* what, const std::string& op, const char* peer_what, bool have,
                    const std::function<Measure()>& peer, const char* vs) {
    auto us = ours(op, layers_only, dir);
    report(what, us);
    if (!have) return;
    auto m = peer();
    report(peer_what, m);
    ratio(vs, us, m);
  };
  beside("decode every layer at scale 1", "decode", "  ag-psd: every layer as raw image data", ag,
         [&] { return ag_psd("decode", layers_only, dir); }, "ours vs ag-psd");
  peer_written_decodes();
  beside("extract_layers (scale 1, one PNG per layer)", "extract", "  psd-tools: topil().save() per layer", tools,
         [&] { return psd_tools("extract", layers_only, dir); }, "ours vs psd-tools");
  beside("full-size composite from the layers", "composite", "  psd-tools: composite from the layers", tools,
         [&] { return psd_tools("composite", layers_only, dir); }, "ours vs psd-tools");
  bomb_refusals();
  if (keep) {
    std::printf("kept %s\n", dir.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
