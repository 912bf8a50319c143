#include "preview/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <vips/vips.h>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "datadir/datadir.hpp"
#include "import/exif.hpp"
#include "netpath/netpath.hpp"
#include "preview/dcscan.hpp"
#include "preview/vips.hpp"

namespace preview {

namespace {

constexpr double kMaxDirectPixels = 4.0 * 1024 * 1024;

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool cut_short = false;  // the data ended before the picture did
  char text[JMSG_LENGTH_MAX] = {0};
};

[[noreturn]] void on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// A file cut short fails here with the codec's own text: libvips does not
// notice every such file when many decode at once. Any other warning
// (corrupt data) sends the photo to the libvips road, which decides how
// strict to be and words the failure.
void on_message(j_common_ptr c, int level) {
  if (level >= 0) return;
  auto* e = reinterpret_cast<JpegError*>(c->err);
  if (c->err->msg_code == JWRN_JPEG_EOF) {
    e->cut_short = true;
    (*c->err->format_message)(c, e->text);
  }
  std::longjmp(e->jump, 1);
}

bool is_jpeg_name(const std::string& path) {
  std::string_view ext;
  if (!netpath::file_extension(path, ext) || (ext.size() != 3 && ext.size() != 4)) return false;
  std::string e(ext);
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e == "jpg" || e == "jpeg";
}

// ---------------------------------------------------------------- decoding memory

std::mutex budget_mu;
std::condition_variable budget_cv;
std::uint64_t budget_set = 0;  // 0: follow the machine
std::uint64_t held = 0, held_peak = 0;

std::uint64_t budget_locked() {
  if (budget_set == 0) budget_set = decode_budget_for(datadir::total_memory_mb());
  static const bool direct = [] {
    // A decode's large buffers go straight to the system and back. Left to
    // the allocator's own rule they would be kept in each worker thread's
    // heap after the decode ends, so the memory of a busy import would grow
    // to one peak decode per core, whatever the budget.
    return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
  }();
  (void)direct;
  return budget_set;
}

void budget_acquire(std::uint64_t bytes) {
  std::unique_lock lk(budget_mu);
  const std::uint64_t b = budget_locked();
  budget_cv.wait(lk, [&] { return held == 0 || held + bytes <= b; });
  held += bytes;
  held_peak = std::max(held_peak, held);
}

void budget_release(std::uint64_t bytes) {
  {
    std::lock_guard lk(budget_mu);
    held -= std::min(held, bytes);
  }
  budget_cv.notify_all();
}

// What a decode at 1/scale holds beside the decoder's own state: the
// scaled picture, the resampler's rows and its results.
std::uint64_t picture_cost(std::uint32_t w0, std::uint32_t h0, unsigned scale, Size target, std::uint32_t sample_box) {
  const std::uint64_t sw = (w0 + scale - 1) / scale, sh = (h0 + scale - 1) / scale;
  std::uint64_t bytes = sw * sh * 3;                                                       // the scaled picture
  bytes += std::uint64_t(std::max(target.width, target.height)) * sh * 3 * sizeof(float);  // resampler rows
  bytes += std::uint64_t(target.width) * target.height * 3 * 2;                            // resampled and turned
  bytes += std::uint64_t(sample_box) * sample_box * 3 * 2 + std::uint64_t(sample_box) * sh * 3 * sizeof(float);
  return bytes;
}

// The most a libjpeg decode at 1/scale holds: a progressive file's
// coefficients (libjpeg keeps all of them for the whole picture), the
// picture's share and libjpeg's own buffers.
std::uint64_t jpeg_cost(const jpeg_decompress_struct& c, unsigned scale, Size target, std::uint32_t sample_box) {
  std::uint64_t bytes = 1u << 20;
  if (c.progressive_mode) {
    for (int k = 0; k < c.num_components; ++k) {
      const jpeg_component_info& ci = c.comp_info[k];
      std::uint64_t wb = (std::uint64_t(c.image_width) * ci.h_samp_factor + 8 * c.max_h_samp_factor - 1) /
                         (8 * c.max_h_samp_factor);
      std::uint64_t hb = (std::uint64_t(c.image_height) * ci.v_samp_factor + 8 * c.max_v_samp_factor - 1) /
                         (8 * c.max_v_samp_factor);
      bytes += (wb + ci.h_samp_factor) * (hb + ci.v_samp_factor) * 64 * sizeof(JCOEF);
    }
  }
  return bytes + picture_cost(c.image_width, c.image_height, scale, target, sample_box);
}

// Whether the file ends with the end-of-image marker. A file cut short
// lacks it; reading only the first scans would not notice.
bool ends_with_eoi(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size < 4) return false;
  unsigned char tail[2];
  return ::pread(fd, tail, 2, st.st_size - 2) == 2 && tail[0] == 0xFF && tail[1] == 0xD9;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Decodes at 1/scale from `file`. Returns false on any libjpeg complaint.
// Kept free of objects with destructors between setjmp and the calls that
// may jump; the budget held is given back on every way out.
bool decode(std::FILE* file, std::uint32_t box, std::uint16_t o, std::uint32_t sample_box, RgbPixels& out,
            std::uint32_t& full_w, std::uint32_t& full_h, std::string* failure) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  volatile std::uint64_t holding = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    budget_release(holding);
    if (err.cut_short && failure) *failure = err.text;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if ((cinfo.num_components != 3 && cinfo.num_components != 1) || cinfo.jpeg_color_space == JCS_CMYK ||
      cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const std::uint32_t w0 = cinfo.image_width, h0 = cinfo.image_height;
  const bool swap = o >= 5 && o <= 8;
  full_w = swap ? h0 : w0;
  full_h = swap ? w0 : h0;
  const Size target = box_size(full_w, full_h, box);
  const std::uint32_t sw = swap ? target.height : target.width, sh = swap ? target.width : target.height;
  // Growing pictures and large results (export previews) stream through
  // libvips instead of being held whole in memory.
  if (sw > w0 || sh > h0 || double(sw) * sh > kMaxDirectPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  unsigned scale = 1;
  for (unsigned s : {8u, 4u, 2u}) {
    if ((w0 + s - 1) / s >= sw && (h0 + s - 1) / s >= sh) {
      scale = s;
      break;
    }
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale;
  cinfo.out_color_space = JCS_RGB;
  // At an eighth every output pixel is its block's DC value: a progressive
  // file has all of them after its first scans, so the rest is not read.
  const bool dc_only = cinfo.progressive_mode && scale == 8;
  if (dc_only && !ends_with_eoi(::fileno(file))) {
    cinfo.err->msg_code = JWRN_JPEG_EOF;
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), err.text);
    jpeg_destroy_decompress(&cinfo);
    if (failure) *failure = err.text;
    return false;
  }
  if (dc_only) {
    cinfo.buffered_image = TRUE;
    cinfo.do_block_smoothing = FALSE;
  }
  holding = jpeg_cost(cinfo, scale, target, sample_box);
  budget_acquire(holding);
  jpeg_start_decompress(&cinfo);
  if (dc_only) {
    auto have_dc = [&] {
      for (int k = 0; k < cinfo.num_components; ++k)
        if (cinfo.coef_bits[k][0] < 0) return false;
      return true;
    };
    int r;
    do {
      r = jpeg_consume_input(&cinfo);
    } while (r != JPEG_REACHED_EOI && r != JPEG_SUSPENDED && !(r == JPEG_SCAN_COMPLETED && have_dc()));
    if (!have_dc()) std::longjmp(err.jump, 1);
    jpeg_start_output(&cinfo, cinfo.input_scan_number);
  }
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.data.resize(std::size_t(out.width) * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    unsigned n = std::min<unsigned>(16, cinfo.output_height - cinfo.output_scanline);
    for (unsigned i = 0; i < n; ++i) rows[i] = &out.data[std::size_t(cinfo.output_scanline + i) * out.width * 3];
    jpeg_read_scanlines(&cinfo, rows, n);
  }
  if (dc_only) jpeg_finish_output(&cinfo);
  else jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  budget_release(holding);
  return true;
}

// A progressive file fitted at an eighth from its DC values alone, holding
// one number a block instead of libjpeg's every coefficient. False when
// that does not apply or the file is not one the DC reader takes; the
// libjpeg decode then decides (and words any failure).
bool decode_dc(int fd, std::uint32_t box, std::uint16_t o, std::uint32_t sample_box, RgbPixels& out,
               std::uint32_t& full_w, std::uint32_t& full_h) {
  DcReader reader(fd);
  if (reader.header() != DcStatus::Ok) return false;
  const std::uint32_t w0 = reader.width(), h0 = reader.height();
  const bool swap = o >= 5 && o <= 8;
  const std::uint32_t uw = swap ? h0 : w0, uh = swap ? w0 : h0;
  const Size target = box_size(uw, uh, box);
  const std::uint32_t sw = swap ? target.height : target.width, sh = swap ? target.width : target.height;
  if (sw > w0 || sh > h0 || double(sw) * sh > kMaxDirectPixels) return false;
  if ((w0 + 7) / 8 < sw || (h0 + 7) / 8 < sh) return false;
  if (!ends_with_eoi(fd)) return false;
  const DecodeTicket ticket(reader.memory() + picture_cost(w0, h0, 8, target, sample_box));
  if (reader.read_eighth(out.data, out.width, out.height) != DcStatus::Ok) return false;
  full_w = uw;
  full_h = uh;
  return true;
}

// Taps of one output sample along one axis.
struct Taps {
  std::vector<std::uint32_t> first;  // first source index per output
  std::vector<std::uint32_t> count;
  std::vector<float> weights;        // count[i] weights per output, flattened
  std::vector<std::size_t> offset;
};

Taps taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double f = double(src) / dst;
  for (std::uint32_t i = 0; i < dst; ++i) {
    t.offset[i] = t.weights.size();
    if (dst <= src) {
      // Area average: every source sample belongs to exactly one output.
      auto a = static_cast<std::uint32_t>(std::floor(i * f));
      auto b = static_cast<std::uint32_t>(std::floor((i + 1) * f));
      b = std::clamp<std::uint32_t>(b, a + 1, src);
      t.first[i] = a;
      t.count[i] = b - a;
      for (std::uint32_t k = a; k < b; ++k) t.weights.push_back(1.0f / float(b - a));
    } else {
      double x = (i + 0.5) * f - 0.5;
      x = std::clamp(x, 0.0, double(src - 1));
      auto a = static_cast<std::uint32_t>(std::floor(x));
      std::uint32_t b = std::min(a + 1, src - 1);
      float w = static_cast<float>(x - a);
      t.first[i] = a;
      t.count[i] = b > a ? 2 : 1;
      if (b > a) {
        t.weights.push_back(1.0f - w);
        t.weights.push_back(w);
      } else {
        t.weights.push_back(1.0f);
      }
    }
  }
  return t;
}

RgbPixels orient(const RgbPixels& in, std::uint16_t o) {
  if (o < 2 || o > 8) return in;
  const std::uint32_t W = in.width, H = in.height;
  const bool swap = o >= 5;
  RgbPixels out;
  out.width = swap ? H : W;
  out.height = swap ? W : H;
  out.data.resize(in.data.size());
  for (std::uint32_t uy = 0; uy < out.height; ++uy) {
    for (std::uint32_t ux = 0; ux < out.width; ++ux) {
      std::uint32_t x = 0, y = 0;
      switch (o) {
        case 2: x = W - 1 - ux, y = uy; break;
        case 3: x = W - 1 - ux, y = H - 1 - uy; break;
        case 4: x = ux, y = H - 1 - uy; break;
        case 5: x = uy, y = ux; break;
        case 6: x = uy, y = H - 1 - ux; break;
        case 7: x = W - 1 - uy, y = H - 1 - ux; break;
        case 8: x = W - 1 - uy, y = ux; break;
        default: break;
      }
      const std::uint8_t* s = &in.data[(std::size_t(y) * W + x) * 3];
      std::uint8_t* d = &out.data[(std::size_t(uy) * out.width + ux) * 3];
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
  return out;
}

}  // namespace

RgbPixels resize_pixels(const RgbPixels& in, Size size) {
  if (in.width == size.width && in.height == size.height) return in;
  const Taps tx = taps(in.width, size.width), ty = taps(in.height, size.height);
  // Horizontal pass into floats, then vertical.
  std::vector<float> mid(std::size_t(size.width) * in.height * 3);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* row = &in.data[std::size_t(y) * in.width * 3];
    float* m = &mid[std::size_t(y) * size.width * 3];
    for (std::uint32_t x = 0; x < size.width; ++x) {
      float r = 0, g = 0, b = 0;
      const float* w = &tx.weights[tx.offset[x]];
      const std::uint8_t* p = row + std::size_t(tx.first[x]) * 3;
      for (std::uint32_t k = 0; k < tx.count[x]; ++k, p += 3) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
      }
      m[3 * x] = r, m[3 * x + 1] = g, m[3 * x + 2] = b;
    }
  }
  RgbPixels out;
  out.width = size.width;
  out.height = size.height;
  out.data.resize(std::size_t(size.width) * size.height * 3);
  const std::size_t stride = std::size_t(size.width) * 3;
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &ty.weights[ty.offset[y]];
    for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
      const float* m = &mid[std::size_t(ty.first[y] + k) * stride];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w[k] * m[i];
    }
    std::uint8_t* d = &out.data[std::size_t(y) * stride];
    for (std::size_t i = 0; i < stride; ++i) d[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
  }
  return out;
}

std::optional<FittedPixels> try_jpeg_direct(const std::string& path, std::uint32_t box,
                                            std::optional<std::uint16_t> orientation, std::uint32_t sample_box,
                                            std::string* failure) {
  if (!is_jpeg_name(path) || !netpath::allowed(path)) return std::nullopt;
  auto fd = base::open_regular(path);
  if (!fd) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(*fd, "rb"));
  if (!file) {
    ::close(*fd);
    return std::nullopt;
  }
  const std::uint16_t o = orientation ? *orientation : import::read_exif(path).orientation;
  FittedPixels out;
  RgbPixels stored;
  bool ok = decode_dc(*fd, box, o, sample_box, stored, out.width, out.height) ||
            decode(file.get(), box, o, sample_box, stored, out.width, out.height, failure);
  file.reset();
  if (!ok) return std::nullopt;
  // The decode's share of the budget was given back; what follows is small
  // and was counted in it.
  const Size target = box_size(out.width, out.height, box);
  const bool swap = o >= 5 && o <= 8;
  auto turned = [&](Size s) { return swap ? Size{s.height, s.width} : s; };
  if (sample_box) out.sample = orient(resize_pixels(stored, turned(box_size(out.width, out.height, sample_box))), o);
  stored = resize_pixels(stored, turned(target));
  out.rgb = orient(stored, o);
  return out;
}

std::expected<RgbPixels, std::string> to_pixels(const Image& rgb) {
  return vips_call([&]() -> std::expected<RgbPixels, std::string> {
    std::size_t len = 0;
    void* mem = vips_image_write_to_memory(rgb.get_image(), &len);
    if (!mem) return std::unexpected(vips_error_text());
    RgbPixels out;
    out.width = static_cast<std::uint32_t>(rgb.width());
    out.height = static_cast<std::uint32_t>(rgb.height());
    out.data.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + len);
    g_free(mem);
    return out;
  });
}

std::expected<FittedPixels, std::string> load_fitted_pixels(const std::string& path, std::uint32_t box,
                                                            std::optional<std::uint16_t> orientation,
                                                            std::uint32_t sample_box) {
  std::string cut;
  if (auto direct = try_jpeg_direct(path, box, orientation, sample_box, &cut)) return std::move(*direct);
  if (!cut.empty()) return std::unexpected(cut);
  return vips_call([&]() -> std::expected<FittedPixels, std::string> {
    auto f = load_fitted(path, box, orientation, sample_box);
    if (!f) return std::unexpected(f.error());
    auto px = to_pixels(f->rgb);
    if (!px) return std::unexpected(px.error());
    FittedPixels out{std::move(*px), f->width, f->height, {}};
    if (f->sample) {
      auto sp = to_pixels(*f->sample);
      if (!sp) return std::unexpected(sp.error());
      out.sample = std::move(*sp);
    }
    return out;
  });
}

std::uint64_t decode_budget_for(std::uint64_t total_memory_mb) {
  const std::uint64_t total = total_memory_mb << 20;
  return std::clamp<std::uint64_t>(total / 128, 64ull << 20, 1ull << 30);
}

void set_decode_budget(std::uint64_t bytes) {
  {
    std::lock_guard lk(budget_mu);
    budget_set = bytes;
  }
  budget_cv.notify_all();
}

std::uint64_t decode_budget() {
  std::lock_guard lk(budget_mu);
  return budget_locked();
}

std::uint64_t decode_bytes_held() {
  std::lock_guard lk(budget_mu);
  return held;
}

std::uint64_t decode_bytes_peak() {
  std::lock_guard lk(budget_mu);
  return held_peak;
}

void reset_decode_bytes_peak() {
  std::lock_guard lk(budget_mu);
  held_peak = held;
}

DecodeTicket::DecodeTicket(std::uint64_t bytes) : bytes_(bytes) { budget_acquire(bytes_); }
DecodeTicket::~DecodeTicket() { budget_release(bytes_); }

std::expected<std::string, std::string> jpeg_data_uri(const RgbPixels& rgb, std::uint8_t quality) {
  jpeg_compress_struct c;
  JpegError err;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {0};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  if (setjmp(err.jump)) {
    (*c.err->format_message)(reinterpret_cast<j_common_ptr>(&c), message);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return std::unexpected(std::string(message));
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = rgb.width;
  c.image_height = rgb.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, std::clamp<int>(quality, 1, 100), TRUE);
  if (quality >= 90) {
    // No chroma subsampling at high quality, as the libvips encoder does.
    c.comp_info[0].h_samp_factor = 1;
    c.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb.data[std::size_t(c.next_scanline) * rgb.width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  static constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  std::string out;
  out.reserve(kPrefix.size() + (size + 2) / 3 * 4);
  out.append(kPrefix);
  base::base64_append(out, mem, size);
  std::free(mem);
  return out;
}

}  // namespace preview
