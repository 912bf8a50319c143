#pragma once
// Synthetic templates for the layout builder tests, written with the PSD
// fixture writer, and readers of what the builder wrote.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "support/psd_writer.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace layouts::fixture {

namespace fs = std::filesystem;
using psdw::Layer;
using Layers = std::vector<Layer>;

inline Layer named(Layer l, const std::string& utf8) {
  l.blocks.push_back(psdw::luni_utf8(utf8));
  return l;
}

inline Layer rect(const std::string& name, int x, int y, int w, int h, std::uint8_t r = 128, std::uint8_t g = 128,
                  std::uint8_t b = 128, std::uint8_t a = 255) {
  return named(psdw::solid_layer("layer", x, y, std::uint32_t(w), std::uint32_t(h), r, g, b, a), name);
}

// A layer over (x, y, w, h) whose pixel (px, py), in layer coordinates with
// pixel centres, is opaque where `inside` says so.
inline Layer shape(const std::string& name, int x, int y, int w, int h,
                   const std::function<bool(double, double)>& inside, std::uint8_t r = 90, std::uint8_t g = 90,
                   std::uint8_t b = 90, std::uint8_t a = 255) {
  psdw::Bytes px(std::size_t(w) * h * 4, 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (inside(i + 0.5, j + 0.5)) {
        std::uint8_t* p = &px[(std::size_t(j) * w + i) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
      }
  return named(psdw::pixel_layer("layer", x, y, std::uint32_t(w), std::uint32_t(h), px), name);
}

// A rw x rh rectangle turned clockwise by `deg` around the centre of a
// side x side layer at (x, y).
inline Layer turned_rect(const std::string& name, int x, int y, int side, double rw, double rh, double deg) {
  double a = deg * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a), mid = side / 2.0;
  return shape(name, x, y, side, side, [=](double px, double py) {
    double dx = px - mid, dy = py - mid;
    return std::abs(dx * c + dy * s) <= rw / 2 && std::abs(-dx * s + dy * c) <= rh / 2;
  });
}

inline Layer clipped(Layer l) {
  l.clipping = 1;
  return l;
}
inline Layer hidden(Layer l) {
  l.flags |= 2;
  return l;
}

// A text layer: its pixels (a solid block over the bounds, or none when w
// or h is 0) and a type block with one style run.
struct TextOpts {
  std::string content = "Hello";
  double size = 40;
  std::optional<std::array<double, 4>> bbox;  // engine box, text space
  double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;
};
inline Layer text(const std::string& name, int x, int y, int w, int h, const TextOpts& o = {}) {
  Layer l;
  if (w > 0 && h > 0)
    l = psdw::solid_layer("layer", x, y, std::uint32_t(w), std::uint32_t(h), 20, 20, 20, 255);
  else {
    l.left = l.right = x;
    l.top = l.bottom = y;
  }
  psdw::TextSpec t;
  t.text = o.content;
  t.xx = o.xx;
  t.xy = o.xy;
  t.yx = o.yx;
  t.yy = o.yy;
  t.tx = o.tx;
  t.ty = o.ty;
  psdw::EngineSpec e;
  e.fonts = {"Serif"};
  psdw::Style st;
  st.font = 0;
  st.size = o.size;
  st.color = std::array<double, 4>{1, 1, 0, 0};
  e.runs.push_back({int(o.content.size()), st});
  e.paras.push_back({int(o.content.size()), 2});
  t.engine_data = psdw::engine_data(e);
  t.bounding_box = o.bbox;
  l.blocks.push_back(psdw::tysh_block(t));
  return named(l, name);
}

inline Layers group(const std::string& name, const Layers& kids, bool hide = false) {
  Layers out{psdw::group_end_marker()};
  out.insert(out.end(), kids.begin(), kids.end());
  out.push_back(named(psdw::group_record("group", false, hide), name));
  return out;
}

inline Layers cat(std::initializer_list<Layers> parts) {
  Layers out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline void write_psd(const fs::path& path, std::uint32_t w, std::uint32_t h, const Layers& layers) {
  psdw::Doc d;
  d.width = w;
  d.height = h;
  d.layers = layers;
  auto bytes = psdw::write(d);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline nlohmann::json read_json(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

using testsupport::read_text;

// An image file's size and one pixel (as many bands as the file has).
struct Pic {
  int w = 0, h = 0, bands = 0;
  std::vector<double> at(int x, int y) const { return img.getpoint(x, y); }
  vips::VImage img;
};
inline Pic read_pic(const fs::path& p) {
  static bool init = [] { return VIPS_INIT("layouts-test") == 0; }();
  (void)init;
  Pic pic;
  pic.img = vips::VImage::new_from_file(p.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM));
  pic.w = pic.img.width();
  pic.h = pic.img.height();
  pic.bands = pic.img.bands();
  return pic;
}

using testsupport::TempDir;

inline std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace layouts::fixture
