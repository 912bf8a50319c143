/*
 * Builds PSD and PSB files in memory, byte by byte, from plain descriptions of layers, masks, text
 * and the merged image. The helpers append big-endian fields to a Bytes buffer; pixel_layer and
 * add_mask turn pixels into compressed channels, while Desc, tysh and engine_data build the
 * payload of a text block. A finished Layer goes into a Doc, and write lays out the whole file,
 * using record for the layer headers. The PSB choice affects the width of lengths and row counts,
 * so the flag given when channels are encoded has to agree with the Doc that will hold them.
 */
#include "support/psd_writer.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace psdw {

namespace {
void put8(Bytes& b, std::uint8_t v) { b.push_back(v); }
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
void put64(Bytes& b, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
void putf64(Bytes& b, double d) { put64(b, std::bit_cast<std::uint64_t>(d)); }
// Lengths that PSB widens take 8 bytes there and 4 in a PSD; the 4-byte form keeps the low 32
// bits.
void putlen(Bytes& b, std::uint64_t v, bool wide) {
  if (wide)
    put64(b, v);
  else
    put32(b, std::uint32_t(v));
}
void puts(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void putb(Bytes& b, const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); }

// Tagged blocks with these keys have an 8-byte length in a PSB, while other keys keep 4 bytes even
// there. The caller combines this with the PSB flag.
bool wide_key(const std::string& k) {
  for (const char* w : {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid",
                        "FXid", "PxSD"})
    if (k == w) return true;
  return false;
}
}  // namespace

// Turns UTF-8 into UTF-16 units. The input should be well-formed, since the lead byte alone
// decides the sequence length and continuation bytes are not checked.
std::u16string u16(const std::string& s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    char32_t cp;
    int len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    // The second bound stops a sequence cut off at the end of the text from reading past it.
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // Code points above the basic plane become a surrogate pair. U+1F600 leaves 0xF600, whose
      // top bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

Bytes rgba_fill(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Bytes out(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    out[i * 4] = r;
    out[i * 4 + 1] = g;
    out[i * 4 + 2] = b;
    out[i * 4 + 3] = a;
  }
  return out;
}

// ---------------------------------------------------------------- planes

Bytes packbits_row(const std::uint8_t* row, std::size_t n) {
  // PackBits writes a run as the byte 257 - run and the value, and a literal stretch as its length
  // - 1 and the bytes; both stop at 128. The row 7 7 7 1 2 becomes 254 7, then 1 1 2.
  Bytes out;
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(std::uint8_t(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // The first byte is known to differ from its neighbour or to be the last one, so it is taken
    // unseen. The stretch ends before the next equal pair, which then becomes a run: 1 2 2 gives 0
    // 1, then 255 2.
    std::size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1])) ++lit;
    out.push_back(std::uint8_t(lit - 1));
    out.insert(out.end(), row + i, row + i + lit);
    i += lit;
  }
  return out;
}

Bytes zlib(const Bytes& data) {
  // compressBound gives the worst-case size; compress2 lowers `len` to the real one, and the
  // buffer is cut to match.
  uLongf len = compressBound(data.size());
  Bytes out(len);
  if (compress2(out.data(), &len, data.data(), data.size(), 6) != Z_OK) throw std::runtime_error("compress");
  out.resize(len);
  return out;
}

// Makes a zlib stream that unpacks to `n` zeros without holding them in memory. One compressed
// piece of 1 MiB is repeated, then the remainder is added; 900,000,000 zeros take 858 copies and a
// piece of 321,792. With n = 0 just the header, the empty final block and the checksum remain.
Bytes zlib_zeros(std::uint64_t n) {
  // Raw deflate of `len` zeros ending on a byte boundary with no history.
  auto piece = [](std::size_t len) {
    z_stream zs{};
    // Negative window bits ask for raw deflate without header or checksum, since those are written
    // once around the joined pieces.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    Bytes in(len, 0), out(deflateBound(&zs, uLong(len)) + 64);
    zs.next_in = in.data();
    zs.avail_in = uInt(len);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // A full flush ends on a byte boundary and forgets earlier data, so copies of the piece can be
    // placed back to back. A plain finish would mark the last block as final and end the stream
    // after the first copy.
    deflate(&zs, Z_FULL_FLUSH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  };
  const std::uint64_t chunk = 1 << 20;
  Bytes out = {0x78, 0x01};
  if (n >= chunk) {
    Bytes big = piece(chunk);
    for (std::uint64_t k = 0; k < n / chunk; ++k) putb(out, big);
  }
  if (n % chunk) putb(out, piece(std::size_t(n % chunk)));
  putb(out, Bytes{0x03, 0x00});  // the final, empty block
  // In Adler-32 the low sum starts at 1 and zeros leave it there, while the high sum gains 1 per
  // byte, so it is n modulo 65521. For 900,000,000 zeros the high half is 3544.
  put32(out, std::uint32_t((n % 65521) << 16 | 1));  // Adler-32 of n zeros
  return out;
}

// Expects one byte per pixel and at least w * h of them. Raw hands the plane back unchanged; the
// other schemes work on rows of `w` bytes or on the plane as a whole.
Bytes encode_plane(const Bytes& plane, std::uint32_t w, std::uint32_t h, Comp comp, bool psb) {
  Bytes out;
  switch (comp) {
    case Comp::Raw:
      return plane;
    case Comp::Rle: {
      // The row lengths come as a table ahead of the packed rows, so the rows have to be packed
      // first. A table entry is 2 bytes in a PSD and 4 in a PSB.
      std::vector<Bytes> rows;
      for (std::uint32_t y = 0; y < h; ++y) rows.push_back(packbits_row(plane.data() + std::size_t(y) * w, w));
      for (const auto& r : rows) {
        if (psb)
          put32(out, std::uint32_t(r.size()));
        else
          put16(out, std::uint16_t(r.size()));
      }
      for (const auto& r : rows) putb(out, r);
      return out;
    }
    case Comp::Zip:
      return zlib(plane);
    case Comp::ZipPred: {
      // Prediction stores the difference from the left neighbour, modulo 256, and restarts in each
      // row: 10 12 15 becomes 10 2 3, and 5 followed by 3 gives 254. The first column keeps its
      // value.
      Bytes d = plane;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = w; x-- > 1;) {
          std::size_t i = std::size_t(y) * w + x;
          d[i] = std::uint8_t(plane[i] - plane[i - 1]);
        }
      return zlib(d);
    }
  }
  return out;
}

Channel channel(std::int16_t id, const Bytes& plane, std::uint32_t w, std::uint32_t h, Comp comp, bool psb) {
  Channel c;
  c.id = id;
  // The two-byte compression code is part of the channel data, so the length that record writes
  // counts it as well.
  put16(c.data, std::uint16_t(comp));
  putb(c.data, encode_plane(plane, w, h, comp, psb));
  return c;
}

// ---------------------------------------------------------------- layers

Layer pixel_layer(const std::string& name, std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h,
                  const Bytes& rgba, Comp comp, bool psb, bool gray) {
  // Splits interleaved RGBA, which must hold w * h * 4 bytes, into planes. Channel -1 is
  // transparency and 0 to 2 are the colours; with `gray` the red plane alone serves as channel 0.
  // The right and bottom edges are exclusive: left 10 and width 5 give right 15.
  Layer l;
  l.name = name;
  l.left = left;
  l.top = top;
  l.right = left + std::int32_t(w);
  l.bottom = top + std::int32_t(h);
  std::size_t n = std::size_t(w) * h;
  Bytes planes[4];
  for (auto& p : planes) p.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) planes[c][i] = rgba[i * 4 + c];
  l.channels.push_back(channel(-1, planes[3], w, h, comp, psb));
  int colours = gray ? 1 : 3;
  for (int c = 0; c < colours; ++c) l.channels.push_back(channel(std::int16_t(c), planes[c], w, h, comp, psb));
  return l;
}

Layer solid_layer(const std::string& name, std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h,
                  std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, Comp comp, bool psb) {
  return pixel_layer(name, left, top, w, h, rgba_fill(w, h, r, g, b, a), comp, psb);
}

void add_mask(Layer& l, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              const Bytes& plane, std::uint8_t default_color, bool disabled, Comp comp, bool psb) {
  // A mask needs both its rectangle in the layer record and a channel with id -2, so both are
  // added here. `plane` must cover (right - left) * (bottom - top) bytes; a mask from 10 to 14 by
  // 0 to 3 needs 12. A later call replaces the rectangle but adds another channel.
  Mask m;
  m.left = left;
  m.top = top;
  m.right = right;
  m.bottom = bottom;
  m.default_color = default_color;
  m.flags = disabled ? 2 : 0;
  l.mask = m;
  l.channels.push_back(channel(-2, plane, std::uint32_t(right - left), std::uint32_t(bottom - top), comp, psb));
}

// The section divider turns a layer record into part of a group: 1 is an open folder, 2 a closed
// one and 3 the hidden record that bounds the group.
Block section(std::uint32_t type) {
  Block b{"lsct", {}};
  put32(b.data, type);
  return b;
}

// Layers are stored from the bottom up, so this marker goes into the document before the members
// of its group, and group_record follows after them.
Layer group_end_marker() {
  Layer l;
  l.name = "</Layer group>";
  l.blocks.push_back(section(3));
  return l;
}

Layer group_record(const std::string& name, bool closed, bool hidden, std::uint8_t opacity) {
  Layer l;
  l.name = name;
  l.opacity = opacity;
  // Bit 1 of the layer flags hides the layer when it is set.
  l.flags = hidden ? 2 : 0;
  l.blend = "pass";
  l.blocks.push_back(section(closed ? 2 : 1));
  return l;
}

Block luni(const std::u16string& name) {
  Block b{"luni", {}};
  // The count is in UTF-16 units, not characters, so a name of one emoji outside the basic plane
  // has count 2.
  put32(b.data, std::uint32_t(name.size()));
  for (char16_t c : name) put16(b.data, std::uint16_t(c));
  return b;
}
Block luni_utf8(const std::string& utf8) { return luni(u16(utf8)); }

Block fill_opacity(std::uint8_t fill) {
  Block b{"iOpa", {}};
  // The fill value takes the first byte and three zero bytes fill the block up to four.
  b.data = {fill, 0, 0, 0};
  return b;
}

Block key_only(const std::string& key, std::size_t size) { return Block{key, Bytes(size, 0)}; }

// ---------------------------------------------------------------- descriptors

Bytes desc_unicode(const std::u16string& s) {
  // Writes the units as given after their count; a caller that wants a closing NUL has to include
  // it, as Desc::text does.
  Bytes b;
  put32(b, std::uint32_t(s.size()));
  for (char16_t c : s) put16(b, std::uint16_t(c));
  return b;
}

Bytes desc_key(const std::string& key) {
  Bytes b;
  // A four-character key is marked by a length of zero and a longer or shorter one by its real
  // length: "Txt " starts with 0, "EngineData" with 10.
  if (key.size() == 4) {
    put32(b, 0);
  } else {
    put32(b, std::uint32_t(key.size()));
  }
  puts(b, key);
  return b;
}

// The typed adders all end here, which keeps count_ in step with the items in items_. `type` is
// written without a length, so it must have exactly four characters. A repeated key is simply
// stored again.
Desc& Desc::custom(const std::string& key, const std::string& type, const Bytes& value) {
  putb(items_, desc_key(key));
  puts(items_, type);
  putb(items_, value);
  ++count_;
  return *this;
}
Desc& Desc::num(const std::string& key, double v) {
  Bytes b;
  putf64(b, v);
  return custom(key, "doub", b);
}
Desc& Desc::unit(const std::string& key, double v) {
  Bytes b;
  // The unit code comes before the number; #Pxl stands for pixels.
  puts(b, "#Pxl");
  putf64(b, v);
  return custom(key, "UntF", b);
}
Desc& Desc::lng(const std::string& key, std::int32_t v) {
  Bytes b;
  put32(b, std::uint32_t(v));
  return custom(key, "long", b);
}
Desc& Desc::boolean(const std::string& key, bool v) { return custom(key, "bool", Bytes{std::uint8_t(v)}); }
Desc& Desc::text(const std::string& key, const std::u16string& v) {
  std::u16string s = v;
  s.push_back(u'\0');
  return custom(key, "TEXT", desc_unicode(s));
}
Desc& Desc::text_utf8(const std::string& key, const std::string& v) { return text(key, u16(v)); }
Desc& Desc::enumv(const std::string& key, const std::string& type, const std::string& v) {
  Bytes b = desc_key(type);
  putb(b, desc_key(v));
  return custom(key, "enum", b);
}
Desc& Desc::raw(const std::string& key, const Bytes& v) {
  Bytes b;
  put32(b, std::uint32_t(v.size()));
  putb(b, v);
  return custom(key, "tdta", b);
}
// Stores the bytes of `d` as they are now, so items added to it later do not appear in this
// descriptor.
Desc& Desc::obj(const std::string& key, const Desc& d) { return custom(key, "Objc", d.bytes()); }
Desc& Desc::list_of_longs(const std::string& key, const std::vector<std::int32_t>& v) {
  Bytes b;
  put32(b, std::uint32_t(v.size()));
  // List items have no keys, but each one carries its own type code before the value.
  for (auto x : v) {
    puts(b, "long");
    put32(b, std::uint32_t(x));
  }
  return custom(key, "VlLs", b);
}
Bytes Desc::bytes() const {
  // The item count comes before the items, so the header is put together here, once the items are
  // known. Building does not change the object, and more items may be added afterwards.
  Bytes b = desc_unicode(std::u16string(1, u'\0'));  // class name: one NUL unit
  putb(b, desc_key(class_id_));
  put32(b, std::uint32_t(count_));
  putb(b, items_);
  return b;
}

namespace {
Desc box_desc(const std::array<double, 4>& v) {
  Desc d("bounds");
  d.unit("Left", v[0]).unit("Top ", v[1]).unit("Rght", v[2]).unit("Btom", v[3]);
  return d;
}
}  // namespace

Bytes tysh(const TextSpec& t) {
  // The payload is a version, the six transform numbers, a versioned text descriptor, a versioned
  // warp descriptor and 32 closing zero bytes. The order is fixed because a reader finds the parts
  // by position.
  Bytes b;
  put16(b, 1);
  for (double v : {t.xx, t.xy, t.yx, t.yy, t.tx, t.ty}) putf64(b, v);
  put16(b, 50);
  put32(b, 16);
  Desc d("TxLr");
  d.text_utf8("Txt ", t.text);
  if (!t.engine_data.empty()) d.raw("EngineData", Bytes(t.engine_data.begin(), t.engine_data.end()));
  if (t.bounds) d.obj("bounds", box_desc(*t.bounds));
  if (t.bounding_box) d.obj("boundingBox", box_desc(*t.bounding_box));
  putb(b, d.bytes());
  put16(b, 1);
  put32(b, 16);
  // The warp descriptor is written even without a style, then with zero items, so that the bytes
  // behind it stay where a reader expects them.
  Desc w("warp");
  if (t.warp_style) {
    w.enumv("warpStyle", "warpStyle", *t.warp_style);
    w.num("warpValue", t.warp_value);
    w.num("warpPerspective", 0);
    w.enumv("warpRotate", "Ornt", t.warp_rotate);
  }
  putb(b, w.bytes());
  for (int i = 0; i < 4; ++i) putf64(b, 0);
  return b;
}

Block tysh_block(const TextSpec& t) { return Block{"TySh", tysh(t)}; }

// Writes a string in the parenthesised form of engine data: a byte-order mark, then big-endian
// UTF-16.
std::string engine_string(const std::string& utf8) {
  std::string out = "(";
  std::string raw = "\xFE\xFF";
  for (char16_t c : u16(utf8)) {
    raw.push_back(char(c >> 8));
    raw.push_back(char(c & 0xFF));
  }
  for (char c : raw) {
    // Escaping works on the encoded bytes, since either half of a unit can equal a bracket or
    // backslash. A "(" becomes 00 5C 28, and U+2800 needs an escape for its high byte.
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + ")";
}

namespace {
std::string fnum(double v) {
  char buf[64];
  // Fixed notation keeps a decimal point in whole numbers, so 12 is written as 12.000000 in the C
  // locale.
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}
}  // namespace

// Writes the text dictionary with its optional shape, paragraph runs, style runs and font list. A
// field that is not set is left out instead of getting a default, so a reader's handling of
// missing values can be tested.
std::string engine_data(const EngineSpec& e) {
  std::string s = "\n\n<<\n\t/EngineDict\n\t<<\n";
  if (e.shape_type) s += "\t\t/Rendered << /Version 1 /Shapes << /Children [ << /ShapeType " + std::to_string(*e.shape_type) + " >> ] >> >>\n";
  if (!e.paras.empty()) {
    s += "\t\t/ParagraphRun\n\t\t<<\n\t\t\t/RunArray [\n";
    for (const auto& [len, just] : e.paras) {
      s += "\t\t\t<< /ParagraphSheet << /DefaultStyleSheet 0 /Properties << ";
      if (just) s += "/Justification " + std::to_string(*just) + " ";
      s += "/AutoHyphenate true >> >> /Adjustments << /Axis [ 1.0 0.0 1.0 ] >> >>\n";
    }
    s += "\t\t\t]\n\t\t\t/RunLengthArray [ ";
    // The lengths run parallel to RunArray, so both loops must go through the paragraphs in the
    // same order. Two paragraphs of 5 and 3 give [ 5 3 ]; the sum is not checked against the text.
    for (const auto& p : e.paras) s += std::to_string(p.first) + " ";
    s += "]\n\t\t>>\n";
  }
  if (!e.runs.empty()) {
    s += "\t\t/StyleRun\n\t\t<<\n\t\t\t/RunArray [\n";
    for (const auto& [len, st] : e.runs) {
      s += "\t\t\t<< /StyleSheet << /StyleSheetData << ";
      // The number is an index into the FontSet list written at the end, so the order of e.fonts
      // matters.
      if (st.font) s += "/Font " + std::to_string(*st.font) + " ";
      if (st.size) s += "/FontSize " + fnum(*st.size) + " ";
      if (st.bold) s += std::string("/FauxBold ") + (*st.bold ? "true " : "false ");
      if (st.italic) s += std::string("/FauxItalic ") + (*st.italic ? "true " : "false ");
      if (st.auto_leading) s += std::string("/AutoLeading ") + (*st.auto_leading ? "true " : "false ");
      if (st.leading) s += "/Leading " + fnum(*st.leading) + " ";
      if (st.tracking) s += "/Tracking " + fnum(*st.tracking) + " ";
      if (st.baseline) s += "/BaselineShift " + fnum(*st.baseline) + " ";
      if (st.hscale) s += "/HorizontalScale " + fnum(*st.hscale) + " ";
      if (st.vscale) s += "/VerticalScale " + fnum(*st.vscale) + " ";
      if (st.kerning) s += "/Kerning " + fnum(*st.kerning) + " ";
      if (st.caps) s += "/FontCaps " + std::to_string(*st.caps) + " ";
      if (st.color) {
        s += "/FillColor << /Type 1 /Values [ ";
        for (double v : *st.color) s += fnum(v) + " ";
        s += "] >> ";
      }
      s += ">> >> >>\n";
    }
    s += "\t\t\t]\n\t\t\t/RunLengthArray [ ";
    for (const auto& r : e.runs) s += std::to_string(r.first) + " ";
    s += "]\n\t\t>>\n";
  }
  s += "\t>>\n\t/ResourceDict\n\t<<\n\t\t/FontSet [\n";
  for (const auto& f : e.fonts) s += "\t\t\t<< /Name " + engine_string(f) + " /Script 0 /FontType 1 >>\n";
  s += "\t\t]\n\t>>\n>>";
  return s;
}

// ---------------------------------------------------------------- document

namespace {
// Builds the header of one layer; the channel data itself is added by write after the last header.
Bytes record(const Layer& l, bool psb) {
  Bytes b;
  put32(b, std::uint32_t(l.top));
  put32(b, std::uint32_t(l.left));
  put32(b, std::uint32_t(l.bottom));
  put32(b, std::uint32_t(l.right));
  put16(b, std::uint16_t(l.channels.size()));
  for (const auto& c : l.channels) {
    put16(b, std::uint16_t(c.id));
    // A declared length replaces the real size in the header while the data stays as it is, which
    // lets a test describe a channel that is cut short or too long.
    putlen(b, c.declared_length.value_or(c.data.size()), psb);
  }
  puts(b, "8BIM");
  std::string key = l.blend;
  // Blend keys have four characters; a shorter one is padded with spaces and a longer one is cut.
  key.resize(4, ' ');
  puts(b, key);
  put8(b, l.opacity);
  put8(b, l.clipping);
  put8(b, l.flags);
  put8(b, 0);
  Bytes extra;
  if (l.mask && l.mask->length > 0) {
    const Mask& m = *l.mask;
    put32(extra, m.length);
    Bytes md;
    put32(md, std::uint32_t(m.top));
    put32(md, std::uint32_t(m.left));
    put32(md, std::uint32_t(m.bottom));
    put32(md, std::uint32_t(m.right));
    put8(md, m.default_color);
    put8(md, m.flags);
    // Top, left, bottom, right, colour and flags fill 18 bytes. Resizing pads them with zeros to
    // the stated length, or cuts them when it is smaller.
    md.resize(m.length, 0);
    putb(extra, md);
  } else {
    put32(extra, 0);
  }
  put32(extra, 0);  // blending ranges
  std::size_t n = std::min<std::size_t>(l.name.size(), 255);
  put8(extra, std::uint8_t(n));
  extra.insert(extra.end(), l.name.begin(), l.name.begin() + n);
  // The name with its length byte is padded to a multiple of four: 5 characters and the length
  // byte make 6, so two zeros follow. `n` counts along with the padding and is no longer the name
  // length afterwards.
  while ((n + 1) % 4) {
    put8(extra, 0);
    ++n;
  }
  for (const auto& bl : l.blocks) {
    puts(extra, bl.sig);
    puts(extra, bl.key);
    putlen(extra, bl.declared_length.value_or(bl.data.size()), psb && wide_key(bl.key));
    putb(extra, bl.data);
  }
  // The extra data is gathered in its own buffer because its size has to stand in front of it.
  put32(b, std::uint32_t(extra.size()));
  putb(b, extra);
  return b;
}
}  // namespace


Doc zip_zeros_document() {
  Doc d;
  // 30000 is the largest side a PSD allows, so four channels of 900,000,000 bytes each unpack from
  // a small file.
  d.width = d.height = 30000;
  Layer l;
  l.right = l.bottom = 30000;
  // The leading 0, 2 is the compression code for zip without prediction, put in by hand because
  // channel would need the whole plane in memory.
  Bytes zeros = {0, 2};
  auto z = zlib_zeros(30000ull * 30000);
  zeros.insert(zeros.end(), z.begin(), z.end());
  for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back(Channel{id, zeros, {}});
  d.layers.push_back(std::move(l));
  return d;
}

// Writes the parts in file order: header, colour-mode data, image resources, layers and merged
// image. The output is built from what the Doc says, without checking that its fields agree.
Bytes write(const Doc& d) {
  bool psb = d.psb();
  Bytes b;
  puts(b, "8BPS");
  put16(b, d.version);
  b.insert(b.end(), 6, 0);
  put16(b, d.channels);
  put32(b, d.height);
  put32(b, d.width);
  put16(b, d.depth);
  put16(b, d.mode);
  put32(b, 0);  // colour-mode data
  put32(b, std::uint32_t(d.image_resources.size()));
  putb(b, d.image_resources);
  if (d.no_layer_section) {
    putlen(b, 0, psb);
  } else {
    Bytes info;
    if (!d.layers.empty()) {
      int count = int(d.layers.size());
      // A negative count tells the reader that the first alpha channel holds the transparency of
      // the merged image.
      put16(info, std::uint16_t(std::int16_t(d.negative_count ? -count : count)));
      for (const auto& l : d.layers) putb(info, record(l, psb));
      // Channel data follows the last record in the same layer and channel order, as a reader
      // finds it just by adding up the lengths in the records.
      for (const auto& l : d.layers)
        for (const auto& c : l.channels) putb(info, c.data);
      // The padding byte goes in before the length is taken, so the stated length is even and
      // includes it.
      if (info.size() % 2) put8(info, 0);
    }
    Bytes lm;
    putlen(lm, info.size(), psb);
    putb(lm, info);
    put32(lm, 0);  // global layer mask
    putlen(b, lm.size(), psb);
    putb(b, lm);
  }
  if (d.merged) {
    const Merged& m = *d.merged;
    if (m.raw) {
      // Raw bytes replace the whole merged section, including the compression code, so a test has
      // to supply that code itself.
      putb(b, *m.raw);
    } else {
      put16(b, std::uint16_t(m.comp));
      if (m.comp == Comp::Rle) {
        // Here one table of row lengths covers all planes and comes before the first row, unlike
        // layer channels, which have a table each. Three planes of 10 rows give 30 entries: 60
        // bytes in a PSD, 120 in a PSB.
        std::vector<Bytes> rows;
        for (const auto& p : m.planes)
          for (std::uint32_t y = 0; y < d.height; ++y)
            rows.push_back(packbits_row(p.data() + std::size_t(y) * d.width, d.width));
        for (const auto& r : rows) {
          if (psb)
            put32(b, std::uint32_t(r.size()));
          else
            put16(b, std::uint16_t(r.size()));
        }
        for (const auto& r : rows) putb(b, r);
      } else if (m.comp == Comp::Raw) {
        for (const auto& p : m.planes) putb(b, p);
      } else {
        Bytes all;
        for (const auto& p : m.planes) putb(all, p);
        putb(b, zlib(all));
      }
    }
  }
  return b;
}

}  // namespace psdw
