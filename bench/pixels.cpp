// Display previews, thumbnails and export previews of large JPEGs, measured
// against vipsthumbnail on the same files in the same run.
//
//   build/bench_pixels [count=8]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "preview/preview.hpp"
#include "support/images.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Returns the child's exit code, or -1 if it could not be started or was ended by a signal, so 0
// means a normal, successful exit. The argv pointers borrow from args, which outlives the call.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds per image of one vipsthumbnail run over all files.
double vipsthumbnail(const std::vector<std::string>& files, int size, int q, const std::string& out_dir) {
  // vipsthumbnail replaces %s with the input's base name. The size in the suffix keeps the 1600
  // and 320 outputs of one photo apart, and the brackets hold JPEG save options.
  std::vector<std::string> args = {"vipsthumbnail", "-s", std::to_string(size), "-o",
                                   out_dir + "/%s_" + std::to_string(size) + ".jpg[Q=" + std::to_string(q) + ",strip]"};
  args.insert(args.end(), files.begin(), files.end());
  auto t = Clock::now();
  if (run(args) != 0) {
    std::fprintf(stderr, "vipsthumbnail failed\n");
    return -1;
  }
  // One process handles the whole list, so its start-up cost is spread over the files: 8 files in
  // 0.8 s count as 0.1 s each.
  return seconds_since(t) / files.size();
}

// Calls f on one file after another inside this process, so unlike the peer's figure no process
// start is included. f must return a result that tests false on failure and then offers error().
// Each result is destroyed within the timed loop before the next file, and the first failure ends
// the program.
template <class F>
double per_image(const std::vector<std::string>& files, F f) {
  auto t = Clock::now();
  for (const auto& p : files) {
    auto r = f(p);
    if (!r) {
      std::fprintf(stderr, "failed: %s\n", r.error().c_str());
      std::exit(1);
    }
  }
  return seconds_since(t) / files.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 8;
  testsupport::TempDir dir;
  std::vector<std::string> files(count);
  {
    std::vector<std::thread> writers;
    for (int i = 0; i < count; ++i) {
      files[i] = dir.file("photo" + std::to_string(i) + ".jpg");
      // i is captured by value because the loop goes on changing it. files is captured by
      // reference, which works because it already has its full size and no element moves while
      // threads read their paths. The seed i + 1 differs for each photo.
      writers.emplace_back([&, i] { testsupport::write_jpeg(files[i], testsupport::photo_like(6000, 4000, i + 1), 92); });
    }
    // Joined before the block ends, since destroying a joinable thread terminates the program, and
    // before the files are read below.
    for (auto& t : writers) t.join();
  }
  std::uintmax_t total = 0;
  for (const auto& f : files) total += testsupport::read_bytes(f).size();  // also warms the page cache
  std::printf("%d generated 6000 x 4000 JPEGs, %.1f MB each\n", count, total / 1e6 / count);
  std::string out = dir.file("out");
  std::filesystem::create_directories(out);

  // One warm-up of each road, then the measured runs.
  (void)preview::get_display_image(files[0]);
  (void)vipsthumbnail({files[0]}, 1600, 85, out);

  double ours_display = per_image(files, [](const std::string& p) { return preview::get_display_image(p); });
  double vt_display = vipsthumbnail(files, 1600, 85, out);
  double ours_thumb = per_image(files, [](const std::string& p) { return preview::file_jpeg_data_uri(p, 320, 72); });
  double vt_thumb = vipsthumbnail(files, 320, 72, out);

  std::printf("%-34s %10s %14s %8s\n", "", "ours ms", "vipsthumbnail", "ratio");
  // Seconds become milliseconds for the table, while the ratio needs no scaling: 0.05 s against
  // 0.1 s prints 50.0, 100.0 and 0.50.
  std::printf("%-34s %10.1f %14.1f %8.2f\n", "display preview 1600 px (q85)", ours_display * 1e3, vt_display * 1e3,
              ours_display / vt_display);
  std::printf("%-34s %10.1f %14.1f %8.2f\n", "thumbnail 320 px (q72)", ours_thumb * 1e3, vt_thumb * 1e3,
              ours_thumb / vt_thumb);
  std::printf("(ratio = our time / vipsthumbnail time per image; below 1 is faster)\n");

  // Cleared so that the first export is timed as a miss. The later calls repeat the same path and
  // size to time the hit.
  preview::clear_export_cache();
  auto t = Clock::now();
  auto big = preview::get_export_image(files[0], 12000);
  double miss = seconds_since(t);
  if (!big) {
    std::fprintf(stderr, "export failed: %s\n", big.error().c_str());
    return 1;
  }
  t = Clock::now();
  const int hits = 20;
  // A single hit may be very short, so 20 are timed together and averaged.
  for (int i = 0; i < hits; ++i) (void)preview::get_export_image(files[0], 12000);
  double hit = seconds_since(t) / hits;
  // The size is that of the text, and base64 turns every 3 bytes into 4 characters: a 3 MB JPEG
  // shows as about 4 MB.
  std::printf("export preview 12000 px (q92): %.0f ms, %.1f MB of data-URI text\n", miss * 1e3, big->size() / 1e6);
  std::printf("EXPORT_CACHE hit of it: %.2f ms\n", hit * 1e3);
  return 0;
}
