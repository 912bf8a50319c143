// The speed floor of the album export (bench/export_album.mjs runs it): in
// one process, libvips fits each photo over its frame and cuts it to it,
// lays the frames over a white spread and saves the spread as a JPEG, one
// spread after the other. Prints the seconds a spread.
//
//   build/bench_export_floor <out-dir> <width> <height> <spreads> <quality> <x:y:w:h>... -- <photo>...
// Frames are fractions of the spread; spread i takes photos i, i + 1, ...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

namespace {

struct Frame {
  double x, y, w, h;
};

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 8) {
    std::fprintf(stderr, "usage: %s out-dir width height spreads quality x:y:w:h... -- photo...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = args[0];
  const int W = std::atoi(args[1].c_str()), H = std::atoi(args[2].c_str()), n = std::atoi(args[3].c_str());
  const int q = std::atoi(args[4].c_str());
  std::vector<Frame> frames;
  std::size_t i = 5;
  for (; i < args.size() && args[i] != "--"; ++i) {
    Frame f{};
    if (std::sscanf(args[i].c_str(), "%lf:%lf:%lf:%lf", &f.x, &f.y, &f.w, &f.h) != 4) return 2;
    frames.push_back(f);
  }
  const std::vector<std::string> photos(args.begin() + static_cast<long>(std::min(i + 1, args.size())), args.end());
  if (frames.empty() || photos.empty()) return 2;

  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < n; ++s) {
    // 300 DPI is 11.811 pixels a millimetre.
    vips::VImage spread = vips::VImage::black(W, H, vips::VImage::option()->set("bands", 3)).invert().copy(
        vips::VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4));
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const Frame& f = frames[k];
      const int w = static_cast<int>(f.w * W + 0.5), h = static_cast<int>(f.h * H + 0.5);
      vips::VImage photo = vips::VImage::thumbnail(
          photos[(static_cast<std::size_t>(s) + k) % photos.size()].c_str(), w,
          vips::VImage::option()->set("height", h)->set("crop", VIPS_INTERESTING_CENTRE));
      if (photo.bands() > 3) photo = photo.extract_band(0, vips::VImage::option()->set("n", 3));
      spread = spread.insert(photo, static_cast<int>(f.x * W + 0.5), static_cast<int>(f.y * H + 0.5));
    }
    const std::string file = (out / (std::to_string(s) + ".jpg")).string();
    spread.jpegsave(file.c_str(), vips::VImage::option()->set("Q", q));
    std::filesystem::remove(file);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f\n", secs / n);
  vips_shutdown();
  return 0;
}
