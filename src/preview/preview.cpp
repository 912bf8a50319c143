/*
 * Turns photo files into upright, box-fitted pictures and into JPEG data URIs through libvips, and
 * caches the URIs made for export. A file's extension selects the loader; load_fitted plans the
 * target size from the header, decodes at a reduced scale where it can, resamples, turns the
 * picture upright and hands it to the encoder. file_jpeg_data_uri tries the direct JPEG road first
 * and falls back to load_fitted. libvips works lazily, so opening a picture decodes little, and a
 * damaged file may fail only when a memory copy or the encoder pulls its pixels. The export cache
 * is shared by all threads behind one mutex.
 */
#include "preview/preview.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <vips/vips.h>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "import/exif.hpp"
#include "netpath/netpath.hpp"
#include "preview/pixels.hpp"
#include "preview/vips.hpp"

namespace preview {

namespace {

using Res = std::expected<Image, std::string>;
using std::unexpected;

// Runs one libvips operation that writes a new image to `out`.
template <class F>
Res run(F&& f) {
  VipsImage* out = nullptr;
  // A zero return with no image also counts as failure, and an image left behind by a failed call
  // is released here so that it does not leak.
  if (f(&out) != 0 || !out) {
    if (out) g_object_unref(out);
    return unexpected(vips_error_text());
  }
  return Image(out);
}

// None means that the path has no usable extension, Unknown that it has one which is not in the
// list. Neither reaches a loader; they differ in the error text.
enum class Kind { Jpeg, Png, Tiff, Heif, Webp, Gif, None, Unknown };

// Changes A to Z alone, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 letters stay as they are.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Decides by the name, without reading the file. For Unknown, ext_out still receives the lowered
// extension, because the error text quotes it; for None it is left untouched.
Kind kind_of(const std::string& path, std::string& ext_out) {
  std::string_view ext;
  if (!netpath::file_extension(path, ext) || !base::valid_utf8(ext)) return Kind::None;
  ext_out = lower_ascii(ext);
  const std::string& e = ext_out;
  if (e == "jpg" || e == "jpeg") return Kind::Jpeg;
  if (e == "png") return Kind::Png;
  if (e == "tif" || e == "tiff") return Kind::Tiff;
  if (e == "heic" || e == "heif") return Kind::Heif;
  if (e == "webp") return Kind::Webp;
  if (e == "gif") return Kind::Gif;
  return Kind::Unknown;
}

std::string unsupported(Kind k, const std::string& ext) {
  if (k == Kind::None) return "The image format could not be determined";
  return "The file extension `." + ext + "` was not recognized as an image format";
}

// `shrink` reaches the JPEG loader alone; the other formats open at full size. Failing on
// truncation turns a file cut short into an error instead of a partly filled picture. With
// sequential access the rows can be read once, from top to bottom.
Res open(const std::string& path, Kind k, int shrink, VipsAccess access) {
  if (k == Kind::None || k == Kind::Unknown) return unexpected(std::string("no decoder"));
  auto source = file_source(path);
  if (!source) return unexpected(source.error());
  VipsSource* src = *source;
  Res r = run([&](VipsImage** o) {
    switch (k) {
      case Kind::Jpeg:
        return vips_jpegload_source(src, o, "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED, "shrink", shrink,
                                    nullptr);
      case Kind::Png: return vips_pngload_source(src, o, "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
      case Kind::Tiff: return vips_tiffload_source(src, o, "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
      case Kind::Heif: return vips_heifload_source(src, o, "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
      case Kind::Webp: return vips_webpload_source(src, o, "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
      default: return vips_gifload_source(src, o, "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    }
  });
  // The image holds its own reference to the source while it is decoded.
  g_object_unref(src);
  return r;
}

// 8-bit, alpha dropped without compositing (the colour under transparent
// pixels stays as stored); grey stays one band.
Res to_8bit(const Image& in) {
  // The order matters: colour conversion needs the original bands and number range, so it comes
  // before the extra bands are dropped and the depth is reduced.
  Image img = in;
  VipsInterpretation interp = vips_image_get_interpretation(img.get_image());
  int bands = img.bands();
  if (interp == VIPS_INTERPRETATION_CMYK && bands >= 4) {
    VipsImage* base = img.get_image();
    Image noalpha = img;
    // The first four bands are the inks; what follows, such as alpha, is cut off before the
    // conversion to sRGB.
    if (bands > 4) {
      auto r = run([&](VipsImage** o) { return vips_extract_band(base, o, 0, "n", 4, nullptr); });
      if (!r) return r;
      noalpha = *r;
    }
    auto r = run([&](VipsImage** o) {
      return vips_colourspace(noalpha.get_image(), o, VIPS_INTERPRETATION_sRGB, nullptr);
    });
    if (!r) return r;
    img = *r;
    bands = img.bands();
  } else if (bands >= 3 && (interp == VIPS_INTERPRETATION_LAB || interp == VIPS_INTERPRETATION_LABQ ||
                            interp == VIPS_INTERPRETATION_XYZ || interp == VIPS_INTERPRETATION_scRGB ||
                            interp == VIPS_INTERPRETATION_LCH || interp == VIPS_INTERPRETATION_YXY ||
                            interp == VIPS_INTERPRETATION_HSV)) {
    // Numbers in these colour spaces are not red, green and blue levels, so casting them straight
    // to bytes would give wrong colours.
    auto r = run([&](VipsImage** o) { return vips_colourspace(img.get_image(), o, VIPS_INTERPRETATION_sRGB, nullptr); });
    if (!r) return r;
    img = *r;
    bands = img.bands();
  }
  // Two bands are grey with alpha and keep one; four or more keep the first three.
  if (bands == 2 || bands > 3) {
    int keep = bands == 2 ? 1 : 3;
    auto r = run([&](VipsImage** o) { return vips_extract_band(img.get_image(), o, 0, "n", keep, nullptr); });
    if (!r) return r;
    img = *r;
  }
  VipsBandFormat fmt = vips_image_get_format(img.get_image());
  // Shifting by 8 keeps the high byte of a 16-bit value: 65535 becomes 255 and 32768 becomes 128.
  // A cast alone would clip everything above 255 to white.
  if (fmt == VIPS_FORMAT_USHORT) {
    auto r = run([&](VipsImage** o) { return vips_rshift_const1(img.get_image(), o, 8, nullptr); });
    if (!r) return r;
    auto c = run([&](VipsImage** o) { return vips_cast_uchar(r->get_image(), o, nullptr); });
    if (!c) return c;
    img = *c;
  } else if (fmt != VIPS_FORMAT_UCHAR) {
    auto c = run([&](VipsImage** o) { return vips_cast_uchar(img.get_image(), o, nullptr); });
    if (!c) return c;
    img = *c;
  }
  return img;
}

// Grey expanded to three bands; the result is tagged sRGB for the encoder.
Res to_rgb(const Image& in) {
  Image img = in;
  if (img.bands() == 1) {
    // The same grey band is used three times, so red, green and blue are equal. The copy below
    // changes the tag and not the pixel values.
    VipsImage* three[3] = {img.get_image(), img.get_image(), img.get_image()};
    auto r = run([&](VipsImage** o) { return vips_bandjoin(three, o, 3, nullptr); });
    if (!r) return r;
    img = *r;
  }
  return run([&](VipsImage** o) {
    return vips_copy(img.get_image(), o, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

// Resamples to exactly w x h: box-like averaging when shrinking, linear
// interpolation when enlarging.
Res resize_exact(const Image& in, std::uint32_t w, std::uint32_t h) {
  if (static_cast<std::uint32_t>(in.width()) == w && static_cast<std::uint32_t>(in.height()) == h) return in;
  // Each side has its own factor, because rounding to whole pixels bends the ratio a little: 4000
  // x 2667 to 100 x 67 needs 0.025 across and about 0.02512 down.
  double hs = double(w) / in.width();
  double vs = double(h) / in.height();
  Res r = run([&](VipsImage** o) {
    return vips_resize(in.get_image(), o, hs, "vscale", vs, "kernel", VIPS_KERNEL_LINEAR, nullptr);
  });
  if (!r) return r;
  // The resampler rounds its own output size; pin it to the box rule.
  const std::uint32_t rw = r->width(), rh = r->height();
  // Cuts off surplus columns or rows. `src` is borrowed from `r`, which stays alive until run has
  // returned and the result is assigned.
  if (rw > w || rh > h) {
    VipsImage* src = r->get_image();
    int cw = int(std::min(rw, w)), ch = int(std::min(rh, h));
    r = run([&](VipsImage** o) { return vips_extract_area(src, o, 0, 0, cw, ch, nullptr); });
    if (!r) return r;
  }
  // A missing column or row is filled by repeating the edge pixels, which avoids a black line
  // along the border.
  if (static_cast<std::uint32_t>(r->width()) < w || static_cast<std::uint32_t>(r->height()) < h) {
    VipsImage* src = r->get_image();
    r = run([&](VipsImage** o) {
      return vips_embed(src, o, 0, 0, int(w), int(h), "extend", VIPS_EXTEND_COPY, nullptr);
    });
  }
  return r;
}

// Runs the whole pending pipeline and keeps the pixels, so decode errors come out here and the
// result can be read repeatedly and in any order.
Res copy_memory(const Image& in) {
  VipsImage* m = vips_image_copy_memory(in.get_image());
  if (!m) return unexpected(vips_error_text());
  return Image(m);
}

// Results of up to 4,194,304 pixels, such as 2048 x 2048, are held in memory; larger ones are
// streamed.
constexpr double kMaterializePixels = 4.0 * 1024 * 1024;

// Orientations 5 to 8 contain a quarter turn, so the upright width is the stored height and the
// other way round.
bool swaps_sides(std::uint16_t o) { return o >= 5 && o <= 8; }

std::string heic_prefixed(Kind k, std::string e) { return k == Kind::Heif ? "HEIC: " + e : e; }

}  // namespace

// The tighter side sets one factor for both: 4000 x 3000 in a box of 100 gives 0.025 and 100 x 75.
// Small pictures are enlarged: 50 x 40 gives 100 x 80. With a zero side the box is ignored, which
// avoids a division by zero, and the zero is raised to 1.
Size box_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
  if (width == 0 || height == 0) return {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
  double f = std::min(double(box) / width, double(box) / height);
  auto side = [&](std::uint32_t s) {
    double v = std::round(double(s) * f);
    // A very thin picture keeps at least one pixel: 10000 x 10 in a box of 100 would otherwise
    // round to a height of 0. The upper limit keeps the conversion to 32 bits defined.
    return static_cast<std::uint32_t>(std::max(1.0, std::min(v, 4294967295.0)));
  };
  return {side(width), side(height)};
}

// Turning reads the source out of row order, so the picture must allow random access; callers with
// a sequential source copy it to memory first. Values outside 2 to 8 return the picture unchanged.
std::expected<Image, std::string> apply_orientation(const Image& img, std::uint16_t o) {
  return vips_call([&]() -> Res {
    VipsImage* in = img.get_image();
    auto rot = [&](const Image& i, VipsAngle a) {
      return run([&](VipsImage** out) { return vips_rot(i.get_image(), out, a, nullptr); });
    };
    auto flip = [&](const Image& i, VipsDirection d) {
      return run([&](VipsImage** out) { return vips_flip(i.get_image(), out, d, nullptr); });
    };
    (void)in;
    switch (o) {
      case 2: return flip(img, VIPS_DIRECTION_HORIZONTAL);
      case 3: return rot(img, VIPS_ANGLE_D180);
      case 4: return flip(img, VIPS_DIRECTION_VERTICAL);
      // A clockwise quarter turn followed by a left-right mirror swaps x and y, so the top left
      // pixel stays where it is.
      case 5: {
        auto r = rot(img, VIPS_ANGLE_D90);
        if (!r) return r;
        return flip(*r, VIPS_DIRECTION_HORIZONTAL);
      }
      case 6: return rot(img, VIPS_ANGLE_D90);
      // The opposite turn with the same mirror flips about the other diagonal: the top left pixel
      // ends at the bottom right.
      case 7: {
        auto r = rot(img, VIPS_ANGLE_D270);
        if (!r) return r;
        return flip(*r, VIPS_DIRECTION_HORIZONTAL);
      }
      case 8: return rot(img, VIPS_ANGLE_D270);
      default: return img;
    }
  });
}

std::expected<Image, std::string> decode_image(const std::string& path) {
  return vips_call([&]() -> Res {
    // The path is checked before anything opens the file.
    if (!netpath::allowed(path)) return unexpected(netpath::refusal(path));
    if (!ensure_vips()) return unexpected(vips_error_text("libvips could not start"));
    std::string ext;
    Kind k = kind_of(path, ext);
    if (k == Kind::None || k == Kind::Unknown) return unexpected(unsupported(k, ext));
    auto img = open(path, k, 1, VIPS_ACCESS_RANDOM);
    if (!img) return unexpected(heic_prefixed(k, img.error()));
    // Decode now, so that a corrupt file fails here and not in every later use.
    auto mem = copy_memory(*img);
    if (!mem) return unexpected(heic_prefixed(k, mem.error()));
    // The HEIF container's own rotation and mirroring are applied by the
    // decoder; its EXIF orientation only repeats them.
    std::uint16_t o = k == Kind::Heif ? 1 : import::read_exif(path).orientation;
    return apply_orientation(*mem, o);
  });
}

// Expects 8-bit pixels, since neither step changes the depth. Resizing comes first so that a grey
// picture is resampled as one band instead of three.
std::expected<Image, std::string> fit_rgb(const Image& rgb, std::uint32_t box) {
  return vips_call([&]() -> Res {
    Size t = box_size(rgb.width(), rgb.height(), box);
    auto r = resize_exact(rgb, t.width, t.height);
    if (!r) return r;
    return to_rgb(*r);
  });
}

std::expected<std::string, std::string> jpeg_data_uri(const Image& rgb, std::uint8_t quality) {
  return vips_call([&]() -> std::expected<std::string, std::string> {
    // Quality 0 becomes 1 and 150 becomes 100, the range the encoder accepts.
    int q = std::clamp<int>(quality, 1, 100);
    void* buf = nullptr;
    std::size_t len = 0;
    // Pixels of a streamed picture are decoded during this call, so its error may concern the
    // source file and not the encoding.
    if (vips_jpegsave_buffer(rgb.get_image(), &buf, &len, "Q", q, "strip", TRUE, "interlace", FALSE,
                             "optimize_coding", FALSE, nullptr) != 0) {
      if (buf) g_free(buf);
      return unexpected(vips_error_text());
    }
    static constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
    std::string out;
    // Base64 writes four characters for each group of three bytes begun: 10 bytes need 16
    // characters.
    out.reserve(kPrefix.size() + (len + 2) / 3 * 4);
    out.append(kPrefix);
    base::base64_append(out, buf, len);
    g_free(buf);
    return out;
  });
}

// Accepts a picture of any depth or colour space; to_8bit must run before fit_rgb, which does not
// convert either.
std::expected<std::string, std::string> encode_jpeg_data_uri(const Image& img, std::uint32_t box,
                                                              std::uint8_t quality) {
  return vips_call([&]() -> std::expected<std::string, std::string> {
    if (!ensure_vips()) return unexpected(vips_error_text("libvips could not start"));
    auto eight = to_8bit(img);
    if (!eight) return unexpected(eight.error());
    auto fitted = fit_rgb(*eight, box);
    if (!fitted) return unexpected(fitted.error());
    return jpeg_data_uri(*fitted, quality);
  });
}

// Does not keep the aspect ratio: the result has exactly the given sides.
std::expected<Image, std::string> resize_rgb(const Image& rgb, Size size) {
  return vips_call([&]() -> Res {
    auto r = resize_exact(rgb, size.width, size.height);
    if (!r) return r;
    return to_rgb(*r);
  });
}

std::expected<Fitted, std::string> load_fitted(const std::string& path, std::uint32_t box,
                                               std::optional<std::uint16_t> orientation, std::uint32_t sample_box) {
  return vips_call([&]() -> std::expected<Fitted, std::string> {
    if (!netpath::allowed(path)) return unexpected(netpath::refusal(path));
    if (!ensure_vips()) return unexpected(vips_error_text("libvips could not start"));
    std::string ext;
    Kind k = kind_of(path, ext);
    if (k == Kind::None || k == Kind::Unknown) return unexpected(unsupported(k, ext));
    auto fail = [&](const std::string& e) { return unexpected(heic_prefixed(k, e)); };

    auto head = open(path, k, 1, VIPS_ACCESS_SEQUENTIAL);
    if (!head) return fail(head.error());
    // An orientation passed in saves reading the EXIF data again. HEIF is taken as upright because
    // its decoder has already turned it.
    std::uint16_t o = k == Kind::Heif ? 1 : orientation ? *orientation : import::read_exif(path).orientation;
    // w0 and h0 are the stored sides, uw and uh the upright ones, sw and sh the target in stored
    // direction. A stored 4000 x 3000 with orientation 6 and a box of 100 is 3000 x 4000 upright,
    // has the target 75 x 100, and so sw is 100 and sh is 75.
    const std::uint32_t w0 = head->width(), h0 = head->height();
    const bool swap = swaps_sides(o);
    const std::uint32_t uw = swap ? h0 : w0, uh = swap ? w0 : h0;
    const Size target = box_size(uw, uh, box);
    const std::uint32_t sw = swap ? target.height : target.width, sh = swap ? target.width : target.height;

    Image src = *head;
    if (k == Kind::Jpeg) {
      // Largest scale-down the decoder offers that still leaves at least the
      // target size, so the final resample only ever shrinks or keeps.
      int shrink = 1;
      // Reduced sides are rounded up, as the JPEG decoder does: 4001 at an eighth is 501. From
      // 4000 x 3000, a target of 100 x 75 takes 8 (500 x 375), while 1000 x 750 takes 4. When
      // enlarging, none fits and the scale stays 1.
      for (int s : {8, 4, 2}) {
        std::uint32_t cw = (w0 + s - 1) / s, ch = (h0 + s - 1) / s;
        if (cw >= sw && ch >= sh) {
          shrink = s;
          break;
        }
      }
      if (shrink > 1) {
        // The scale is fixed when a file is opened, so the photo is opened a second time; the
        // first opening served for its size.
        auto reduced = open(path, k, shrink, VIPS_ACCESS_SEQUENTIAL);
        if (!reduced) return fail(reduced.error());
        src = *reduced;
      }
    }
    auto eight = to_8bit(src);
    if (!eight) return fail(eight.error());
    Image img = *eight;

    // Counted as doubles, because the product of two 32-bit sides can exceed 32 bits. in_px is the
    // size after the reduced decode.
    const double out_px = double(target.width) * target.height;
    const double in_px = double(img.width()) * img.height();
    // A small result is made here, so the decode counts against the
    // budget now; a large one streams later, a little at a time.
    std::optional<DecodeTicket> ticket;
    // One byte per band of the source plus six per result pixel: 500 x 375 in three bands fitted
    // to 100 x 75 asks for 562,500 + 45,000 bytes. The ticket is taken before the first memory
    // copy, where decoding happens, and held until the function returns.
    if (out_px <= kMaterializePixels) ticket.emplace(std::uint64_t(in_px) * img.bands() + std::uint64_t(out_px) * 6);
    std::optional<Image> sample;
    // For a result above the limit the sample stays empty, even when one was asked for.
    if (sample_box && out_px <= kMaterializePixels) {
      // Both boxes come from the one decoded picture.
      auto m = copy_memory(img);
      if (!m) return fail(m.error());
      // From here on the main picture reads the memory copy too, since the sequential source has
      // been used up.
      img = *m;
      const Size ss = box_size(uw, uh, sample_box);
      // The sample box is measured upright but the pixels are still in stored direction, so its
      // sides are swapped back for a quarter turn.
      auto r = resize_exact(img, swap ? ss.height : ss.width, swap ? ss.width : ss.height);
      if (!r) return fail(r.error());
      auto u = apply_orientation(*r, o);
      if (!u) return fail(u.error());
      auto rgb = to_rgb(*u);
      if (!rgb) return fail(rgb.error());
      // The copy cuts the sample loose from the large decoded picture, which the pending pipeline
      // would otherwise keep in memory.
      auto ms = copy_memory(*rgb);
      if (!ms) return fail(ms.error());
      sample = *ms;
    }
    // Turns the picture upright in memory: a sequential source cannot be turned.
    auto upright = [&]() -> std::expected<void, std::string> {
      // An upright picture skips the memory copy and can go on streaming.
      if (o < 2 || o > 8) return {};
      auto m = copy_memory(img);
      if (!m) return unexpected(m.error());
      auto u = apply_orientation(*m, o);
      if (!u) return unexpected(u.error());
      img = *u;
      return {};
    };
    // Turning needs a memory copy, so it is done on whichever side of the resample has fewer
    // pixels.
    if (out_px <= in_px) {
      // Shrinking: resample the stored picture, then turn the small result.
      auto r = resize_exact(img, sw, sh);
      if (!r) return fail(r.error());
      img = *r;
      if (auto t = upright(); !t) return fail(t.error());
    } else {
      // Enlarging: turn the smaller source first, then stream the resample.
      if (auto t = upright(); !t) return fail(t.error());
      // The picture is already upright here, hence the target sides and not sw and sh.
      auto r = resize_exact(img, target.width, target.height);
      if (!r) return fail(r.error());
      img = *r;
    }
    auto rgb = to_rgb(img);
    if (!rgb) return fail(rgb.error());
    // A small result is decoded now, so that it can be read more than once
    // (a sequential decoder cannot start over); a large one streams into the
    // encoder instead of being held in memory.
    if (out_px <= kMaterializePixels) {
      auto m = copy_memory(*rgb);
      if (!m) return fail(m.error());
      return Fitted{*m, uw, uh, sample};
    }
    return Fitted{*rgb, uw, uh, sample};
  });
}

std::expected<std::string, std::string> file_jpeg_data_uri(const std::string& path, std::uint32_t box,
                                                           std::uint8_t quality) {
  std::string cut;
  if (auto direct = try_jpeg_direct(path, box, std::nullopt, 0, &cut)) return jpeg_data_uri(direct->rgb, quality);
  // A file cut short ends here with the codec's text; going on would decode it a second time.
  if (!cut.empty()) return unexpected(cut);
  // One piece of work: a large picture is decoded only while it is encoded.
  return vips_call([&]() -> std::expected<std::string, std::string> {
    auto f = load_fitted(path, box);
    // load_fitted has already added the HEIC prefix to its errors; adding it here would double it.
    if (!f) return unexpected(f.error());
    auto uri = jpeg_data_uri(f->rgb, quality);
    if (!uri) {
      // Decoding is lazy: a corrupt HEIC photo fails while it is encoded.
      std::string ext;
      return unexpected(heic_prefixed(kind_of(path, ext), uri.error()));
    }
    return uri;
  });
}

// ---------------------------------------------------------------- previews

std::expected<std::string, std::string> get_display_image(const std::string& path) {
  return file_jpeg_data_uri(path, kDisplayBox, kDisplayQuality);
}

// Without a value the side is 3200; 100 is raised to 512 and 20000 lowered to 12000.
std::uint32_t export_max_side(std::optional<std::uint32_t> max_px) {
  return std::clamp<std::uint32_t>(max_px.value_or(3200), 512, 12000);
}

// Returns 0 when the file cannot be queried or its time lies before 1970. 5 seconds and
// 250,000,000 nanoseconds give 5250.
std::uint64_t modified_ms(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

namespace {

// `max` is the side after clamping, so requests for 100 and for 512 share one entry.
struct ExportKey {
  std::string path;
  std::uint32_t max = 0;
  bool operator==(const ExportKey&) const = default;
};
struct ExportKeyHash {
  std::size_t operator()(const ExportKey& k) const noexcept {
    // The multiplication spreads the small side number over the whole word before it is mixed with
    // the path's hash. Equal hashes do no harm, as the comparison checks both fields.
    return std::hash<std::string>{}(k.path) ^ (std::hash<std::uint32_t>{}(k.max) * 0x9e3779b97f4a7c15ull);
  }
};
struct ExportEntry {
  std::uint64_t modified = 0;
  std::string uri;
};

// Export previews by (path, maximum side), bounded by a budget of text.
struct ExportCache {
  // Guards all the fields below. `bytes` must equal the summed length of the stored URIs; paths
  // and map overhead are not counted.
  std::mutex mu;
  std::unordered_map<ExportKey, ExportEntry, ExportKeyHash> map;
  std::uint64_t bytes = 0;
  std::uint64_t budget = kExportCacheBudget;
};

// Created on first use and never destroyed, so it stays usable while the program shuts down.
ExportCache& EXPORT_CACHE() {
  static ExportCache* c = new ExportCache();
  return *c;
}

}  // namespace

std::expected<std::string, std::string> get_export_image(const std::string& path,
                                                         std::optional<std::uint32_t> max_px) {
  if (!netpath::allowed(path)) return unexpected(netpath::refusal(path));
  const std::uint32_t max = export_max_side(max_px);
  // Read before the encoding: if the file changes meanwhile, the entry carries the older time and
  // the next request renews it.
  const std::uint64_t modified = modified_ms(path);
  ExportKey key{path, max};
  auto& cache = EXPORT_CACHE();
  {
    std::lock_guard lk(cache.mu);
    auto it = cache.map.find(key);
    // The time must match exactly, so a file replaced by an older one is encoded anew as well.
    if (it != cache.map.end() && it->second.modified == modified) return it->second.uri;
  }
  // Runs without the lock, so a slow decode does not block other requests. Two threads may encode
  // the same photo at once; the later one replaces the entry.
  auto uri = file_jpeg_data_uri(path, max, kExportQuality);
  if (!uri) return uri;
  std::lock_guard lk(cache.mu);
  // Empties the whole cache instead of choosing entries: with a budget of 100 and 80 in use, a
  // text of 30 clears the map and leaves 30. A text larger than the budget is still stored, alone.
  if (cache.bytes + uri->size() > cache.budget) {
    cache.map.clear();
    cache.bytes = 0;
  }
  auto [it, inserted] = cache.map.try_emplace(std::move(key));
  // An outdated entry's length is taken off before its text is replaced: going from 300 to 500
  // characters adds 200 in total.
  if (!inserted) cache.bytes -= it->second.uri.size();
  it->second.modified = modified;
  it->second.uri = *uri;
  cache.bytes += uri->size();
  return uri;
}

std::uint64_t clear_export_cache() {
  auto& cache = EXPORT_CACHE();
  std::lock_guard lk(cache.mu);
  std::uint64_t freed = cache.bytes;
  // Swapping with an empty map also gives back the bucket table, which clear() may keep. The
  // result is the length of the dropped texts.
  decltype(cache.map) empty;
  cache.map.swap(empty);
  cache.bytes = 0;
  return freed;
}

std::uint64_t export_cache_bytes() {
  auto& cache = EXPORT_CACHE();
  std::lock_guard lk(cache.mu);
  return cache.bytes;
}

std::size_t export_cache_entries() {
  auto& cache = EXPORT_CACHE();
  std::lock_guard lk(cache.mu);
  return cache.map.size();
}

// Lowering the budget drops nothing at once; the next insertion that exceeds it empties the cache.
void set_export_cache_budget(std::uint64_t bytes) {
  auto& cache = EXPORT_CACHE();
  std::lock_guard lk(cache.mu);
  cache.budget = bytes;
}

}  // namespace preview
