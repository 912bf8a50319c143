// Stamping the print resolution into a 60 MB JPEG against writing it.
// stamp_dpi returns a new copy (its cost is mostly the first touch of 60 MB
// of fresh memory); write_export writes the stamp as pieces of the decoded
// buffer, whose cost is the marker walk alone.
// The stamp walks the marker segments before the first start of scan and
// copies the file once, so the scan data's contents do not matter: the
// file is a browser-style header followed by 60 MB of pseudo-random bytes.
// Files are written to $VELMAR_BENCH_DIR, else the system temp folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "export_/export.hpp"
#include "imagedpi/imagedpi.hpp"
#include "base/base64.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = 60u << 20;

Bytes make_jpeg() {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const Bytes dqt_sof_sos = {0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.insert(b.end(), dqt_sof_sos.begin(), dqt_sof_sos.end());
  b.resize(b.size() + 64, 1);
  const Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  b.insert(b.end(), sos.begin(), sos.end());
  std::mt19937_64 rng(42);
  while (b.size() + 8 < kSize) {
    const auto v = rng();
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

// A PNG of the same size cut into 64 KiB IDAT chunks, as encoders write it.
Bytes make_png() {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
             0,    0,   0x10, 0, 0, 0, 0x10, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  std::mt19937_64 rng(7);
  while (b.size() < kSize) {
    const std::uint32_t n = 65536;
    const Bytes head = {0, 1, 0, 0, 'I', 'D', 'A', 'T'};
    b.insert(b.end(), head.begin(), head.end());
    for (std::uint32_t i = 0; i < n; i += 8) {
      const auto v = rng();
      for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    b.insert(b.end(), 4, 0);
  }
  const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  b.insert(b.end(), iend.begin(), iend.end());
  return b;
}

const Bytes& jpeg() {
  static const Bytes b = make_jpeg();
  return b;
}

fs::path bench_dir() {
  const char* d = std::getenv("VELMAR_BENCH_DIR");
  fs::path p = (d && *d ? fs::path(d) : fs::temp_directory_path()) / ("velmar-bench-" + std::to_string(getpid()));
  fs::create_directories(p);
  return p;
}

void BM_StampJpeg60MB(benchmark::State& state) {
  const Bytes& in = jpeg();
  for (auto _ : state) {
    auto out = imagedpi::stamp_dpi(in, 300);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// What the export writer uses: the stamped file as pieces of the input.
void BM_PlanStampJpeg60MB(benchmark::State& state) {
  const Bytes& in = jpeg();
  for (auto _ : state) {
    auto plan = imagedpi::plan_stamp(in, 300);
    benchmark::DoNotOptimize(plan.pieces().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_StampPng60MB(benchmark::State& state) {
  static const Bytes in = make_png();
  for (auto _ : state) {
    auto out = imagedpi::stamp_dpi(in, 300);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The export writer: temporary file, full write, sync, no-replace rename.
void BM_WriteNew60MB(benchmark::State& state) {
  const Bytes& in = jpeg();
  const fs::path dir = bench_dir();
  for (auto _ : state) {
    auto r = export_::write_new(dir.string(), "To_01.jpg", in);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    fs::remove(dir / "To_01.jpg");
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// For comparison: a plain write without the sync, what the page cache costs.
void BM_PlainWrite60MB(benchmark::State& state) {
  const Bytes& in = jpeg();
  const fs::path dir = bench_dir();
  const fs::path file = dir / "plain.jpg";
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const ssize_t w = ::write(fd, in.data(), in.size());
    benchmark::DoNotOptimize(w);
    ::close(fd);
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

const std::string& jpeg_b64() {
  static const std::string s = [] {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const Bytes& d = jpeg();
    std::string out;
    out.reserve((d.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) {
      const std::uint32_t v = (std::uint32_t{d[i]} << 16) | (std::uint32_t{d[i + 1]} << 8) | d[i + 2];
      out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += a[v & 63];
    }
    if (d.size() - i == 1) {
      const std::uint32_t v = std::uint32_t{d[i]} << 16;
      out += a[v >> 18], out += a[(v >> 12) & 63], out += "==";
    } else if (d.size() - i == 2) {
      const std::uint32_t v = (std::uint32_t{d[i]} << 16) | (std::uint32_t{d[i + 1]} << 8);
      out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += '=';
    }
    return out;
  }();
  return s;
}

// The page sends files as base64: decoding is part of every export write.
void BM_DecodeBase64_60MB(benchmark::State& state) {
  const std::string& text = jpeg_b64();
  for (auto _ : state) {
    auto r = base::base64_decode(text);
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jpeg().size()));
}

// One spread as the page sends it: base64 decode, stamp, write.
void BM_WriteExport60MB(benchmark::State& state) {
  const fs::path dir = bench_dir();
  const std::vector<export_::ExportFile> files = {export_::ExportFile{"To_01.jpg", jpeg_b64(), 300}};
  for (auto _ : state) {
    auto r = export_::write_export(dir.string(), files);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    fs::remove(dir / "To_01.jpg");
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jpeg().size()));
}

}  // namespace

BENCHMARK(BM_StampJpeg60MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanStampJpeg60MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StampPng60MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite60MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNew60MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64_60MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteExport60MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
