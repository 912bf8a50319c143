/*
 * Turns a parsed document into image files that later calls can find again. Both thumb_for and
 * extract_layers first build a name from cache_key and return what is already stored under it;
 * only on a miss do they open, parse and decode the document. Pixels then go through encode into
 * memory and from there to disk. extract_layers runs its layers through a pipeline whose jobs
 * share a lowest-failure marker and a small pool of pixel buffers, and it writes layers.json last,
 * which the next call reads back through out_psd_from_json.
 */
#include "psd/extract.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include <tbb/parallel_pipeline.h>

#include <openssl/sha.h>
#include <unicode/uchar.h>
#include <vips/vips.h>

#include "base/file.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "preview/vips.hpp"

namespace psd {

namespace fs = std::filesystem;

namespace {
// Decoded pictures waiting for their encoder during an extraction, in bytes.
constexpr std::size_t kExtractInFlight = 384u << 20;
}  // namespace

// ---------------------------------------------------------------- encoders

namespace {
// libvips savers return their output as GLib memory, so the owner has to release it with g_free
// and not with delete.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using Encoded = std::pair<std::unique_ptr<void, GFree>, std::size_t>;

// Encodes with the given saver into memory (the encoder's own buffer, written
// out as it is). PNGs use the "up" row filter and zlib level 1: faster than
// level 6 without filtering, and smaller on both photographs and flat art.
std::expected<Encoded, std::string> encode(const std::uint8_t* px, std::uint32_t w, std::uint32_t h, int bands,
                                           bool jpeg) {
  if (!preview::ensure_vips()) return std::unexpected(preview::vips_error_text("libvips could not start"));
  if (w == 0 || h == 0) return std::unexpected(std::string("empty image"));
  return preview::vips_call([&]() -> std::expected<Encoded, std::string> {
    // The image borrows px without copying it, so the caller's buffer must stay alive until the
    // saver below has run.
    VipsImage* im = vips_image_new_from_memory(px, std::size_t(w) * h * bands, int(w), int(h), bands,
                                               VIPS_FORMAT_UCHAR);
    if (!im) return std::unexpected(preview::vips_error_text());
    void* buf = nullptr;
    size_t len = 0;
    int rc = jpeg ? vips_jpegsave_buffer(im, &buf, &len, "Q", 90, "interlace", FALSE, "strip", TRUE, nullptr)
                  : vips_pngsave_buffer(im, &buf, &len, "compression", 1, "filter", VIPS_FOREIGN_PNG_FILTER_UP,
                                        "strip", TRUE, nullptr);
    // Released before rc is looked at, so both the failing and the successful path drop the image;
    // the encoded buffer does not depend on it.
    g_object_unref(im);
    if (rc != 0) return std::unexpected(preview::vips_error_text());
    return Encoded(std::unique_ptr<void, GFree>(buf), len);
  });
}

// Only a view: the Encoded must outlive the span.
std::span<const std::uint8_t> bytes_of(const Encoded& e) {
  return {static_cast<const std::uint8_t*>(e.first.get()), e.second};
}
}  // namespace

std::expected<void, std::string> save_png(const fs::path& path, const Img& img) {
  // A longer buffer passes, a shorter one would be read past its end by the encoder. A zero width
  // or height passes here and is refused by encode.
  if (img.pixels.size() < std::size_t(img.w) * img.h * 4) return std::unexpected(std::string("Ghi PNG lỗi: bad image"));
  auto bytes = encode(img.pixels.data(), img.w, img.h, 4, false);
  if (!bytes) return std::unexpected("Ghi PNG lỗi: " + bytes.error());
  auto w = base::write_file(path, bytes_of(*bytes));
  if (!w) return std::unexpected("Ghi PNG lỗi: " + w.error());
  return {};
}

std::expected<void, std::string> save_jpg(const fs::path& path, std::span<const std::uint8_t> rgba,
                                          std::uint32_t width, std::uint32_t height) {
  std::size_t n = std::size_t(width) * height;
  if (rgba.size() < n * 4) return std::unexpected(std::string("Ghi JPG lỗi: bad image"));
  std::vector<std::uint8_t> rgb(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned a = rgba[i * 4 + 3];
    // Blends over white in integers: alpha 0 gives 255, alpha 255 gives the colour itself, and
    // colour 100 at alpha 128 gives (127 * 255 + 128 * 100) / 255 = 177.
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = std::uint8_t(((255 - a) * 255 + a * rgba[i * 4 + c]) / 255);
  }
  auto bytes = encode(rgb.data(), width, height, 3, true);
  if (!bytes) return std::unexpected("Ghi JPG lỗi: " + bytes.error());
  auto w = base::write_file(path, bytes_of(*bytes));
  if (!w) return std::unexpected("Ghi JPG lỗi: " + w.error());
  return {};
}

// ---------------------------------------------------------------- cache key

std::string cache_key(const std::string& path) {
  std::int64_t ms = 0;
  struct stat st{};
  // A failed stat or a time before 1970 leaves 0, so the key then depends on the path alone.
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0)
    ms = std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The whole path is hashed, not just the stem, so files of the same name in different folders
  // get different keys.
  SHA256(reinterpret_cast<const unsigned char*>(path.data()), path.size(), digest);
  std::string hex = base::hex(std::span<const std::uint8_t>(digest, 8));
  std::string stem = fs::path(path).stem().string();
  std::string out;
  std::size_t kept = 0;
  // Counts code points, not bytes, so a cut at 40 never splits a character. Letters and digits of
  // any script stay, the rest becomes an underscore: "My file-2" gives "My_file-2".
  for (char32_t c : base::utf8_to_u32(stem)) {
    if (kept == 40) break;
    auto cat = u_charType(static_cast<UChar32>(c));
    bool alnum = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || cat == U_DECIMAL_DIGIT_NUMBER ||
                 cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
    if (alnum || c == '-')
      base::append_utf8(out, c);
    else
      out.push_back('_');
    ++kept;
  }
  // A new modification time gives a new key, which is how results of an earlier state of the file
  // stop being found.
  return out + "-" + hex + "-" + std::to_string(ms);
}

// ---------------------------------------------------------------- thumbnails

fs::path thumb_cache() {
  // The first location that has a value wins: the override, then the platform cache, then the
  // private temp folder.
  if (auto o = datadir::override_dir()) return *o / "psd-thumbs";
  if (auto c = datadir::platform_cache_dir()) return *c / "psd-thumbs";
  // The shared temp folder is writable by everyone: only a private
  // per-user folder is safe to keep pictures in.
  if (auto t = datadir::private_temp_dir("velmar-psd-thumbs")) return *t;
  // thumb_for takes the empty path as "no cache" and returns before opening the document.
  return {};
}

std::optional<std::string> thumb_for(const std::string& path, const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  fs::path target = folder / (cache_key(path) + ".png");
  std::error_code ec;
  // Existence is enough for a hit, because the modification time is part of the file name.
  if (fs::is_regular_file(target, ec)) return base::utf8_lossy(target.string());
  auto bytes = DocumentBytes::open(path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  auto doc = parse(std::move(*bytes));
  if (!doc) return std::nullopt;
  // Scales the longer side down to 480 and never enlarges: 1920 x 960 becomes 480 x 240.
  auto pic = preview(*doc, 480);
  // Damage is asked about after the preview has read the pixels. Nothing is stored in that case,
  // so a later call tries again.
  if (!pic || doc->damaged()) return std::nullopt;
  // A link in the thumbnail folder's place is never written through.
  if (!base::make_own_dir(folder)) return std::nullopt;
  base::sweep_temp_files(folder);
  Img img;
  img.w = pic->w;
  img.h = pic->h;
  img.pixels = std::move(pic->pixels);
  if (!save_png(target, img)) return std::nullopt;
  return base::utf8_lossy(target.string());
}

// ---------------------------------------------------------------- layers.json

nlohmann::ordered_json to_ordered_json(const OutPsd& p) {
  // The ordered type keeps the keys in the order they are set here. out_psd_from_json looks them
  // up by the same names, so a renamed key has to change in both places or stored records stop
  // being reused.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["w"] = p.w;
  j["h"] = p.h;
  auto arr = nlohmann::ordered_json::array();
  for (const auto& l : p.layers) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["name"] = l.name;
    o["groups"] = l.groups;
    o["x"] = l.x;
    o["y"] = l.y;
    o["w"] = l.w;
    o["h"] = l.h;
    o["ratioWH"] = l.ratioWH;
    o["opacity"] = l.opacity;
    // Normal blending has no name and is written as null, which the reader turns back into an
    // empty optional.
    o["blend"] = l.blend ? nlohmann::ordered_json(*l.blend) : nlohmann::ordered_json(nullptr);
    o["png"] = l.png;
    o["isText"] = l.isText;
    arr.push_back(std::move(o));
  }
  j["layers"] = std::move(arr);
  return j;
}

// nlohmann finds this function by argument-dependent lookup, which lets an OutPsd be assigned to
// an ordered_json directly.
void to_json(nlohmann::ordered_json& j, const OutPsd& p) { j = to_ordered_json(p); }

std::optional<OutPsd> out_psd_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  // Accepts non-negative integers only: -1 and 1920.0 are both refused. The range is tested on 64
  // bits before narrowing, so a large value cannot wrap into a plausible size.
  auto uint = [](const nlohmann::json& o, const char* k) -> std::optional<std::uint32_t> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    return it->get<std::uint32_t>();
  };
  auto num = [](const nlohmann::json& o, const char* k) -> std::optional<double> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  auto str = [](const nlohmann::json& o, const char* k) -> std::optional<std::string> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  OutPsd p;
  auto w = uint(j, "w"), h = uint(j, "h");
  auto layers = j.find("layers");
  if (!w || !h || layers == j.end() || !layers->is_array()) return std::nullopt;
  p.w = *w;
  p.h = *h;
  // One bad layer rejects the whole record; a partial list would otherwise pass for the complete
  // document.
  for (const auto& o : *layers) {
    if (!o.is_object()) return std::nullopt;
    OutLayer l;
    auto name = str(o, "name"), png = str(o, "png");
    auto x = num(o, "x"), y = num(o, "y"), lw = num(o, "w"), lh = num(o, "h"), r = num(o, "ratioWH"),
         op = num(o, "opacity");
    auto groups = o.find("groups");
    auto text = o.find("isText");
    if (!name || !png || !x || !y || !lw || !lh || !r || !op || groups == o.end() || !groups->is_array() ||
        text == o.end() || !text->is_boolean())
      return std::nullopt;
    for (const auto& g : *groups) {
      if (!g.is_string()) return std::nullopt;
      l.groups.push_back(g.get<std::string>());
    }
    if (auto b = o.find("blend"); b != o.end() && !b->is_null()) {
      if (!b->is_string()) return std::nullopt;
      l.blend = b->get<std::string>();
    }
    l.name = *name;
    l.png = *png;
    l.x = *x;
    l.y = *y;
    l.w = *lw;
    l.h = *lh;
    l.ratioWH = *r;
    l.opacity = *op;
    l.isText = text->get<bool>();
    p.layers.push_back(std::move(l));
  }
  return p;
}

// ---------------------------------------------------------------- extraction

namespace {
// A layer list of a few thousand layers is well below this.
constexpr std::size_t kMaxLayersJsonBytes = 64 << 20;

// Every failure in here means "extract again", not an error for the caller.
std::optional<OutPsd> reuse(const fs::path& json_path) {
  auto bytes = base::read_file(json_path, kMaxLayersJsonBytes);
  if (!bytes) return std::nullopt;
  // The last argument turns parse exceptions off; malformed text comes back as a discarded value
  // instead.
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  auto p = out_psd_from_json(j);
  if (!p) return std::nullopt;
  std::error_code ec;
  // The record counts only while each PNG it names is still a regular file; the pictures' contents
  // are not checked.
  for (const auto& l : p->layers)
    if (!fs::is_regular_file(l.png, ec)) return std::nullopt;
  return p;
}

// Pads to at least three digits and never cuts: 7 gives "007.png", 1234 gives "1234.png".
std::string numbered(std::size_t n) {
  std::string s = std::to_string(n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s + ".png";
}
}  // namespace

std::expected<OutPsd, std::string> extract_layers(const std::string& path, const std::string& out_dir) {
  std::string key = cache_key(path);
  fs::path folder = fs::path(out_dir) / key;
  fs::path json_path = folder / "layers.json";
  if (auto p = reuse(json_path)) return std::move(*p);

  auto bytes = DocumentBytes::open(path, kMaxFileBytes);
  if (!bytes) return std::unexpected("Không đọc được PSD: " + bytes.error());
  auto doc = parse(std::move(*bytes));
  if (!doc) return std::unexpected(doc.error());
  // Two numberings run through the rest: a position in leaves, which names jobs and PNGs, and
  // Leaf::index, which points into doc->layers.
  auto leaves = visible_leaves(*doc);

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Không tạo được thư mục tách layer: " + ec.message());
  base::sweep_temp_files(folder);

  // Caps the longer side at 6000 pixels: 12000 x 3000 is extracted at scale 0.5. The record still
  // carries the document's full size.
  double scale = std::min(6000.0 / double(std::max(doc->width, doc->height)), 1.0);
  // Refuses a document whose ZIP planes would cost more than its budget before any layer is
  // decoded.
  if (auto fits = check_pass(*doc, scale); !fits) return std::unexpected(fits.error());
  LeafStream ls(*doc, scale);
  double sw = double(doc->width) * scale, sh = double(doc->height) * scale;
  OutPsd out;
  out.w = doc->width;
  out.h = doc->height;

  // Layers are decoded side by side and placed in list order (the clipping
  // needs the layers below), while the pictures of the layers before are
  // encoded and written on the data-parallel pool; the records are then
  // taken in list order, and the first failure in that order is the answer,
  // as if one layer were done after the other. The pictures in flight are
  // bounded in bytes.
  struct Job {
    // Position in leaves. A Job is a raw pointer between filters, so each filter must pass it on
    // even when it skips the work; the last one deletes it.
    std::size_t n = 0;
    Res<std::optional<Img>> decoded;
    std::optional<Img> img;
    std::string error;
  };
  // Starts at 1 so that the division below is defined even when no layer has an area.
  std::size_t largest = 1;
  for (const Leaf& leaf : leaves) {
    const Layer& l = doc->layers[leaf.index];
    // Rounding the edges outwards can add a pixel on either side, hence the + 2; the canvas caps
    // the rest.
    double w = std::min(double(std::int64_t(l.right) - l.left) * scale + 2, sw + 1);
    double h = std::min(double(std::int64_t(l.bottom) - l.top) * scale + 2, sh + 1);
    if (w > 0 && h > 0) largest = std::max(largest, std::size_t(w * h * 4));
  }
  const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  // With a largest picture of 96,000,000 bytes, 402,653,184 / 96,000,000 allows 4 jobs at once,
  // given at least two threads. Two are allowed even when they exceed the byte bound, and small
  // pictures stop at twice the thread count.
  const std::size_t tokens = std::clamp<std::size_t>(kExtractInFlight / largest, 2, 2 * threads);
  // Needs no lock, as only the serial first filter touches it.
  std::size_t next = 0;
  // The first position known to fail: pictures after it are not written.
  std::atomic<std::size_t> failed_at{SIZE_MAX};
  // An atomic minimum: a failed exchange reloads cur, and the loop ends once a lower position is
  // stored. If 7 and 4 both fail, 4 remains whichever reports first.
  auto fail_at = [&](std::size_t n) {
    std::size_t cur = failed_at.load();
    while (n < cur && !failed_at.compare_exchange_weak(cur, n)) {
    }
  };
  std::optional<std::string> error;
  // A picture that has been written gives its memory to a layer still to be
  // decoded: the pass then reuses a few buffers instead of the system
  // handing out and clearing fresh pages for every layer.
  std::mutex spare_mu;
  std::vector<std::vector<std::uint8_t>> spare;
  constexpr std::size_t kSpareBuffers = 2;
  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, Job*>(tbb::filter_mode::serial_in_order,
                                   [&](tbb::flow_control& fc) -> Job* {
                                     // Positions are handed out in order, so every layer before a
                                     // failing one is already under way and still runs to the end;
                                     // one of them may yet report an earlier error.
                                     if (next >= leaves.size() || failed_at.load() != SIZE_MAX) {
                                       fc.stop();
                                       return nullptr;
                                     }
                                     return new Job{next++, std::optional<Img>(), std::nullopt, {}};
                                   }) &
          tbb::make_filter<Job*, Job*>(tbb::filter_mode::parallel,
                                       [&](Job* job) {
                                         if (job->n < failed_at.load()) {
                                           std::vector<std::uint8_t> reuse;
                                           {
                                             std::lock_guard lk(spare_mu);
                                             if (!spare.empty()) {
                                               reuse = std::move(spare.back());
                                               spare.pop_back();
                                             }
                                           }
                                           job->decoded = decode_layer(*doc, leaves[job->n].index, scale, &reuse);
                                           // decode_layer takes the buffer only when it is large
                                           // enough and the layer shows something; otherwise it
                                           // still has its capacity here and goes back to the
                                           // pool.
                                           if (reuse.capacity()) {
                                             std::lock_guard lk(spare_mu);
                                             if (spare.size() < kSpareBuffers) spare.push_back(std::move(reuse));
                                           }
                                         }
                                         return job;
                                       }) &
          tbb::make_filter<Job*, Job*>(tbb::filter_mode::serial_in_order,
                                       [&](Job* job) {
                                         std::size_t n = job->n;
                                         // failed_at only ever falls, so a job that skipped
                                         // decoding is skipped here too and its empty result is
                                         // not mistaken for a layer without pixels.
                                         if (n > failed_at.load()) return job;
                                         if (!job->decoded) {
                                           job->error = job->decoded.error();
                                           fail_at(n);
                                           return job;
                                         }
                                         // A base's alpha is kept only if the next visible layer
                                         // is clipped. Further clipped layers in the same run use
                                         // that same alpha.
                                         bool keep = n + 1 < leaves.size() &&
                                                     doc->layers[leaves[n + 1].index].clipping;
                                         // Must run serially and in list order, since ls remembers
                                         // the latest base. A clipped layer whose own base was not
                                         // the last one placed, for instance because it is hidden,
                                         // comes back empty.
                                         job->img = ls.place(leaves[n].index, keep, std::move(*job->decoded));
                                         job->decoded = std::optional<Img>();
                                         return job;
                                       }) &
          tbb::make_filter<Job*, Job*>(tbb::filter_mode::parallel,
                                       [&](Job* job) {
                                         if (job->img && job->n < failed_at.load()) {
                                           // Jobs write side by side without clashing because each
                                           // position has its own file name.
                                           auto s = save_png(folder / numbered(job->n), *job->img);
                                           if (!s) {
                                             job->error = s.error();
                                             fail_at(job->n);
                                           }
                                         }
                                         return job;
                                       }) &
          tbb::make_filter<Job*, void>(tbb::filter_mode::serial_in_order, [&](Job* job) {
            std::unique_ptr<Job> own(job);
            // After the first error the remaining jobs are only freed.
            if (error) return;
            if (!job->error.empty()) {
              error = job->error;
              return;
            }
            // A layer with nothing to show gets no record and no PNG, so the file numbers can have
            // gaps.
            if (!job->img) return;
            const Img& img = *job->img;
            const Leaf& leaf = leaves[job->n];
            const Layer& layer = doc->layers[leaf.index];
            OutLayer l;
            // The fallback name counts from 1 while the files count from 0: the first layer is
            // "Layer 1" in "000.png".
            l.name = layer.name.empty() ? "Layer " + std::to_string(job->n + 1) : layer.name;
            l.groups = leaf.groups;
            // Stored as fractions of the scaled canvas, so they hold at any size: x 1500 on a
            // canvas scaled to 6000 is 0.25.
            l.x = double(img.x) / sw;
            l.y = double(img.y) / sh;
            l.w = double(img.w) / sw;
            l.h = double(img.h) / sh;
            l.ratioWH = double(img.w) / double(img.h);
            // Keeps three decimals: an opacity of 128 out of 255 is stored as 0.502.
            l.opacity = std::round(double(leaf.opacity) * 1000.0) / 1000.0;
            if (const char* b = blend_name(leaf.blend)) l.blend = b;
            l.png = base::utf8_lossy((folder / numbered(job->n)).string());
            l.isText = layer.text.has_value();
            out.layers.push_back(std::move(l));
            std::lock_guard lk(spare_mu);
            // The pixels may go only now, after the PNG is written and the record has read the
            // picture's size.
            if (spare.size() < kSpareBuffers) spare.push_back(std::move(job->img->pixels));
          }));
  if (error) return std::unexpected(*error);
  // Pictures made from a file that changed under the pass are not kept as
  // its layers: without their description they are made again next time.
  if (doc->damaged()) return std::unexpected(std::string(kCorrupt));
  if (out.layers.empty()) return std::unexpected(std::string("PSD không có layer nào đang hiện có điểm ảnh"));
  // Written after all PNGs, so a pass that fails earlier leaves no new description. A failed write
  // is ignored: the caller still gets its layers.
  std::string text = to_ordered_json(out).dump();
  (void)base::write_file(json_path, text);
  return out;
}

}  // namespace psd
