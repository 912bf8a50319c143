#include "preview/dcscan.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace preview {

namespace {

// ---------------------------------------------------------------- bytes

// The file's bytes, a buffer at a time, or bytes in memory. One byte can
// be given back (the 0xFF that turns out to start a marker).
class Input {
 public:
  explicit Input(int fd) : fd_(fd), buf_(1 << 16) {}
  Input(const std::uint8_t* data, std::size_t size) : p_(data), e_(data + size) {}

  int get() {
    if (npushed_) return pushed_[--npushed_];
    if (p_ == e_ && !refill()) return -1;
    return *p_++;
  }
  // Gives back up to two bytes, the last given back read first.
  void unget(int b) {
    if (npushed_ < 2) pushed_[npushed_++] = b;
  }

  bool skip(std::size_t n) {
    while (n && npushed_) --npushed_, --n;
    while (n) {
      if (p_ == e_) {
        if (fd_ < 0) return false;
        // Far ahead: move the file offset instead of reading.
        if (n > buf_.size()) {
          offset_ += n - buf_.size();
          n = buf_.size();
        }
        if (!refill()) return false;
      }
      std::size_t k = std::min<std::size_t>(n, std::size_t(e_ - p_));
      p_ += k;
      n -= k;
    }
    return true;
  }

  bool read(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      int b = get();
      if (b < 0) return false;
      out[i] = static_cast<std::uint8_t>(b);
    }
    return true;
  }

  // Skips to the next 0xFF byte and consumes it. False at the end.
  bool to_ff() {
    while (npushed_)
      if (pushed_[--npushed_] == 0xFF) return true;
    while (true) {
      if (p_ == e_ && !refill()) return false;
      auto* hit = static_cast<const std::uint8_t*>(std::memchr(p_, 0xFF, std::size_t(e_ - p_)));
      if (hit) {
        p_ = hit + 1;
        return true;
      }
      p_ = e_;
    }
  }

 private:
  bool refill() {
    if (fd_ < 0) return false;
    ssize_t n;
    do n = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(offset_));
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    offset_ += std::uint64_t(n);
    p_ = buf_.data();
    e_ = p_ + n;
    return true;
  }

  int fd_ = -1;
  std::vector<std::uint8_t> buf_;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* e_ = nullptr;
  std::uint64_t offset_ = 0;
  int pushed_[2] = {-1, -1};
  int npushed_ = 0;
};

// ---------------------------------------------------------------- Huffman

struct Huffman {
  bool defined = false;
  // Codes of up to kLook bits in one step: length (0: longer) and value.
  static constexpr int kLook = 9;
  std::array<std::uint8_t, 1 << kLook> look_len{};
  std::array<std::uint8_t, 1 << kLook> look_val{};
  std::array<std::int32_t, 18> maxcode{};
  std::array<std::int32_t, 18> valoffset{};
  std::array<std::uint8_t, 256> vals{};

  // False for a table whose codes do not fit their lengths, or a DC table
  // with a category no 16-bit coefficient has.
  bool build(const std::uint8_t counts[16], const std::uint8_t* values, int total, bool dc) {
    look_len.fill(0);
    std::int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
      valoffset[len] = k - code;
      for (int i = 0; i < counts[len - 1]; ++i, ++code, ++k) {
        // The codes of a length must fit it, leaving the all-ones code unused.
        if (code + 1 >= (1 << len)) return false;
        if (len <= kLook) {
          const int shift = kLook - len;
          for (int fill = 0; fill < (1 << shift); ++fill) {
            look_len[(code << shift) | fill] = static_cast<std::uint8_t>(len);
            look_val[(code << shift) | fill] = values[k];
          }
        }
      }
      maxcode[len] = counts[len - 1] ? code - 1 : -1;
      code <<= 1;
    }
    maxcode[17] = 0x7fffffff;
    for (int i = 0; i < total; ++i) {
      if (dc && values[i] > 15) return false;
      vals[i] = values[i];
    }
    defined = true;
    return true;
  }
};

// ---------------------------------------------------------------- bits

class Bits {
 public:
  explicit Bits(Input& in) : in_(in) {}

  // Starts afresh at a restart marker or a new scan.
  void reset() {
    acc_ = 0;
    bits_ = 0;
    fake_ = 0;
    at_marker_ = false;
  }
  // Whether a value needed bits past the end of the data segment.
  bool overrun() const { return bits_ < fake_; }

  std::uint32_t get(int n) {
    if (bits_ < n) fill();
    bits_ -= n;
    return static_cast<std::uint32_t>(acc_ >> bits_) & ((1u << n) - 1);
  }

  // A Huffman-coded value, or -1 for a code the table lacks.
  int decode(const Huffman& h) {
    if (bits_ < 16) fill();
    const int look = static_cast<int>(acc_ >> (bits_ - Huffman::kLook)) & ((1 << Huffman::kLook) - 1);
    if (int len = h.look_len[look]) {
      bits_ -= len;
      return h.look_val[look];
    }
    for (int len = Huffman::kLook + 1; len <= 16; ++len) {
      const std::int32_t code = static_cast<std::int32_t>(acc_ >> (bits_ - len)) & ((1 << len) - 1);
      if (code <= h.maxcode[len]) {
        bits_ -= len;
        const int i = h.valoffset[len] + code;
        return i >= 0 && i < 256 ? h.vals[i] : -1;
      }
    }
    return -1;
  }

 private:
  // Tops the store up to at least 57 bits. At a marker or the end of the
  // data the rest is zeros, counted, so that their use shows as overrun.
  void fill() {
    while (bits_ <= 56) {
      int b = at_marker_ ? -1 : in_.get();
      if (b == 0xFF) {
        const int next = in_.get();
        if (next != 0x00) {
          // A marker: both bytes are left for the marker reader.
          if (next >= 0) in_.unget(next);
          in_.unget(0xFF);
          b = -1;
        }
      }
      if (b < 0) {
        at_marker_ = true;
        fake_ += 8;
        b = 0;
      }
      acc_ = (acc_ << 8) | std::uint64_t(b);
      bits_ += 8;
    }
  }

  Input& in_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  int fake_ = 0;
  bool at_marker_ = false;
};

// ---------------------------------------------------------------- colour

struct YccTables {
  std::array<int, 256> cr_r, cb_b, cr_g, cb_g;
  YccTables() {
    constexpr int kScale = 16;
    constexpr int kHalf = 1 << (kScale - 1);
    auto fix = [](double x) { return static_cast<int>(x * (1 << kScale) + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int x = i - 128;
      cr_r[i] = (fix(1.40200) * x + kHalf) >> kScale;
      cb_b[i] = (fix(1.77200) * x + kHalf) >> kScale;
      cr_g[i] = -fix(0.71414) * x;
      cb_g[i] = -fix(0.34414) * x + kHalf;
    }
  }
};

const YccTables& ycc() {
  static const YccTables t;
  return t;
}

std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// ---------------------------------------------------------------- reader

struct DcReader::Impl {
  struct Component {
    int id = 0;
    int h = 1, v = 1;
    int tq = 0;
    int quant = 0;         // the DC quantiser, latched at its first scan
    std::uint32_t bw = 0, bh = 0;          // blocks holding picture
    std::uint32_t bw_pad = 0, bh_pad = 0;  // blocks an interleaved scan codes
    std::vector<std::int32_t> dc;
    bool have = false;  // its first DC scan has been read
    int al = 0;         // bits below this are not known yet
  };
  struct ScanPart {
    int comp = 0;
    int td = 0;
  };

  explicit Impl(int fd) : in(fd), bits(in) {}
  Impl(const std::uint8_t* d, std::size_t n) : in(d, n), bits(in) {}

  Input in;
  Bits bits;
  std::array<Huffman, 4> dc_tables;
  std::array<int, 4> quant{};
  std::array<bool, 4> quant_defined{};
  int restart_interval = 0;
  bool frame = false, jfif = false;
  std::uint32_t width = 0, height = 0;
  int hmax = 1, vmax = 1;
  std::uint32_t mcux = 0, mcuy = 0;
  std::vector<Component> comps;
  // The scan whose header was read last.
  std::vector<ScanPart> scan;
  int ss = 0, se = 0, ah = 0, al = 0;

  // The next marker's code, skipping whatever lies before it; -1 at the end.
  int next_marker() {
    while (true) {
      if (!in.to_ff()) return -1;
      int c;
      do c = in.get();
      while (c == 0xFF);
      if (c < 0) return -1;
      if (c != 0x00 && (c < 0xD0 || c > 0xD7)) return c;
    }
  }

  bool segment(std::vector<std::uint8_t>& out) {
    int a = in.get(), b = in.get();
    if (a < 0 || b < 0) return false;
    const int len = (a << 8) | b;
    if (len < 2) return false;
    out.resize(std::size_t(len - 2));
    return in.read(out.data(), out.size());
  }

  bool skip_segment() {
    int a = in.get(), b = in.get();
    if (a < 0 || b < 0) return false;
    const int len = (a << 8) | b;
    return len >= 2 && in.skip(std::size_t(len - 2));
  }

  DcStatus read_dht(const std::vector<std::uint8_t>& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      if (s.size() - i < 17) return DcStatus::Broken;
      const int tc = s[i] >> 4, th = s[i] & 15;
      if (tc > 1 || th > 3) return DcStatus::Broken;
      int total = 0;
      for (int k = 0; k < 16; ++k) total += s[i + 1 + k];
      if (total > 256 || s.size() - i - 17 < std::size_t(total)) return DcStatus::Broken;
      if (tc == 0 && !dc_tables[th].build(&s[i + 1], &s[i + 17], total, true)) return DcStatus::Broken;
      i += 17 + std::size_t(total);
    }
    return DcStatus::Ok;
  }

  DcStatus read_dqt(const std::vector<std::uint8_t>& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const int pq = s[i] >> 4, tq = s[i] & 15;
      if (pq > 1 || tq > 3) return DcStatus::Broken;
      const std::size_t n = pq ? 128 : 64;
      if (s.size() - i - 1 < n) return DcStatus::Broken;
      quant[tq] = pq ? (s[i + 1] << 8) | s[i + 2] : s[i + 1];
      quant_defined[tq] = true;
      i += 1 + n;
    }
    return DcStatus::Ok;
  }

  DcStatus read_sof(const std::vector<std::uint8_t>& s, std::uint64_t max_pixels) {
    if (frame) return DcStatus::Broken;
    if (s.size() < 6) return DcStatus::Broken;
    if (s[0] != 8) return DcStatus::NotForMe;
    height = (std::uint32_t(s[1]) << 8) | s[2];
    width = (std::uint32_t(s[3]) << 8) | s[4];
    const int nf = s[5];
    if (height == 0) return DcStatus::NotForMe;  // the height comes later, in a DNL marker
    if (width == 0) return DcStatus::Broken;
    if (nf != 1 && nf != 3) return DcStatus::NotForMe;
    if (s.size() != 6 + 3 * std::size_t(nf)) return DcStatus::Broken;
    if (std::uint64_t(width) * height > max_pixels) return DcStatus::NotForMe;
    comps.resize(std::size_t(nf));
    for (int k = 0; k < nf; ++k) {
      Component& c = comps[std::size_t(k)];
      c.id = s[6 + 3 * k];
      c.h = s[7 + 3 * k] >> 4;
      c.v = s[7 + 3 * k] & 15;
      c.tq = s[8 + 3 * k];
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3) return DcStatus::Broken;
      for (int j = 0; j < k; ++j)
        if (comps[std::size_t(j)].id == c.id) return DcStatus::Broken;
      hmax = std::max(hmax, c.h);
      vmax = std::max(vmax, c.v);
    }
    // Components stored at a fraction of another's resolution only.
    for (const auto& c : comps)
      if (hmax % c.h || vmax % c.v) return DcStatus::NotForMe;
    mcux = (width + 8 * hmax - 1) / (8 * hmax);
    mcuy = (height + 8 * vmax - 1) / (8 * vmax);
    for (auto& c : comps) {
      const std::uint32_t cw = (width * std::uint32_t(c.h) + hmax - 1) / hmax;
      const std::uint32_t ch = (height * std::uint32_t(c.v) + vmax - 1) / vmax;
      c.bw = (cw + 7) / 8;
      c.bh = (ch + 7) / 8;
      c.bw_pad = mcux * c.h;
      c.bh_pad = mcuy * c.v;
    }
    frame = true;
    return DcStatus::Ok;
  }

  DcStatus read_sos(const std::vector<std::uint8_t>& s) {
    if (!frame || s.empty()) return DcStatus::Broken;
    const int ns = s[0];
    if (ns < 1 || ns > int(comps.size()) || s.size() != 4 + 2 * std::size_t(ns)) return DcStatus::Broken;
    scan.clear();
    for (int k = 0; k < ns; ++k) {
      const int id = s[1 + 2 * k];
      int found = -1;
      for (std::size_t j = 0; j < comps.size(); ++j)
        if (comps[j].id == id) found = int(j);
      if (found < 0) return DcStatus::Broken;
      for (const auto& p : scan)
        if (p.comp == found) return DcStatus::Broken;
      scan.push_back({found, s[2 + 2 * k] >> 4});
    }
    ss = s[1 + 2 * ns];
    se = s[2 + 2 * ns];
    ah = s[3 + 2 * ns] >> 4;
    al = s[3 + 2 * ns] & 15;
    if (ss > 63 || se > 63 || ss > se || ah > 13 || al > 13) return DcStatus::Broken;
    if (ss == 0 && se != 0) return DcStatus::Broken;  // DC and AC are never in one progressive scan
    return DcStatus::Ok;
  }

  // Reads markers up to the next scan header (Ok), the end of the picture
  // (NotForMe) or a fault (Broken).
  DcStatus to_next_scan(std::uint64_t max_pixels) {
    std::vector<std::uint8_t> seg;
    while (true) {
      const int m = next_marker();
      if (m < 0) return DcStatus::Broken;
      switch (m) {
        case 0xD9: return DcStatus::NotForMe;
        case 0xD8: return DcStatus::Broken;
        case 0xC2: {
          if (!segment(seg)) return DcStatus::Broken;
          if (auto r = read_sof(seg, max_pixels); r != DcStatus::Ok) return r;
          break;
        }
        case 0xC0: case 0xC1: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
          return DcStatus::NotForMe;
        case 0xCC: return DcStatus::NotForMe;  // arithmetic coding
        case 0xC4: {
          if (!segment(seg)) return DcStatus::Broken;
          if (auto r = read_dht(seg); r != DcStatus::Ok) return r;
          break;
        }
        case 0xDB: {
          if (!segment(seg)) return DcStatus::Broken;
          if (auto r = read_dqt(seg); r != DcStatus::Ok) return r;
          break;
        }
        case 0xDD: {
          if (!segment(seg)) return DcStatus::Broken;
          if (seg.size() != 2) return DcStatus::Broken;
          restart_interval = (seg[0] << 8) | seg[1];
          break;
        }
        case 0xE0: {
          if (!segment(seg)) return DcStatus::Broken;
          if (seg.size() >= 5 && std::memcmp(seg.data(), "JFIF\0", 5) == 0) jfif = true;
          break;
        }
        case 0xEE: {
          if (!segment(seg)) return DcStatus::Broken;
          // Adobe's marker brings its own colour rules (CMYK, YCCK, RGB).
          if (seg.size() >= 5 && std::memcmp(seg.data(), "Adobe", 5) == 0) return DcStatus::NotForMe;
          break;
        }
        case 0xDA: {
          if (!segment(seg)) return DcStatus::Broken;
          return read_sos(seg);
        }
        case 0x01: break;
        default:
          if (!skip_segment()) return DcStatus::Broken;
          break;
      }
    }
  }

  DcStatus header(std::uint64_t max_pixels) {
    if (in.get() != 0xFF || in.get() != 0xD8) return DcStatus::NotForMe;
    DcStatus r = to_next_scan(max_pixels);
    if (r != DcStatus::Ok) return r;
    if (comps.size() == 3 && !jfif && comps[0].id == 'R' && comps[1].id == 'G' && comps[2].id == 'B')
      return DcStatus::NotForMe;  // stored as RGB, not YCbCr
    return DcStatus::Ok;
  }

  // Moves to the next restart marker, which must be the expected one.
  bool restart(int& next_rst) {
    bits.reset();
    const int m = next_marker_rst();
    if (m != 0xD0 + next_rst) return false;
    next_rst = (next_rst + 1) & 7;
    return true;
  }
  int next_marker_rst() {
    if (!in.to_ff()) return -1;
    int c;
    do c = in.get();
    while (c == 0xFF);
    return c;
  }

  DcStatus dc_scan() {
    const bool first = ah == 0;
    for (const auto& p : scan) {
      Component& c = comps[std::size_t(p.comp)];
      if (first) {
        if (c.have || p.td > 3 || !dc_tables[std::size_t(p.td)].defined || !quant_defined[std::size_t(c.tq)])
          return DcStatus::Broken;
        c.quant = quant[std::size_t(c.tq)];
        c.dc.assign(std::size_t(c.bw_pad) * c.bh_pad, 0);
      } else if (!c.have || ah != c.al || al != ah - 1) {
        return DcStatus::Broken;
      }
    }
    std::array<std::int32_t, 4> pred{};
    bits.reset();
    int next_rst = 0;
    std::uint64_t unit = 0;
    auto block = [&](int ci, int td, std::size_t idx) -> bool {
      Component& c = comps[std::size_t(ci)];
      if (first) {
        const int s = bits.decode(dc_tables[std::size_t(td)]);
        if (s < 0) return false;
        std::int32_t diff = 0;
        if (s) {
          std::int32_t v = static_cast<std::int32_t>(bits.get(s));
          if (v < (1 << (s - 1))) v += -(1 << s) + 1;
          diff = v;
        }
        pred[std::size_t(ci)] += diff;
        // No 8-bit picture has a DC value this large.
        if (pred[std::size_t(ci)] > 32767 || pred[std::size_t(ci)] < -32768) return false;
        c.dc[idx] = pred[std::size_t(ci)] * (1 << al);
      } else if (bits.get(1)) {
        c.dc[idx] |= 1 << al;
      }
      return true;
    };
    // Each restart interval starts at a marker of its own, its predictions at zero.
    auto before_unit = [&]() -> bool {
      if (restart_interval && unit > 0 && unit % std::uint64_t(restart_interval) == 0) {
        if (bits.overrun() || !restart(next_rst)) return false;
        pred.fill(0);
      }
      ++unit;
      return true;
    };
    if (scan.size() == 1) {
      const int ci = scan[0].comp, td = scan[0].td;
      const Component& c = comps[std::size_t(ci)];
      for (std::uint32_t by = 0; by < c.bh; ++by)
        for (std::uint32_t bx = 0; bx < c.bw; ++bx) {
          if (!before_unit()) return DcStatus::Broken;
          if (!block(ci, td, std::size_t(by) * c.bw_pad + bx)) return DcStatus::Broken;
        }
    } else {
      for (std::uint32_t my = 0; my < mcuy; ++my)
        for (std::uint32_t mx = 0; mx < mcux; ++mx) {
          if (!before_unit()) return DcStatus::Broken;
          for (const auto& p : scan) {
            const Component& c = comps[std::size_t(p.comp)];
            for (int y = 0; y < c.v; ++y)
              for (int x = 0; x < c.h; ++x) {
                const std::size_t idx = (std::size_t(my) * c.v + y) * c.bw_pad + std::size_t(mx) * c.h + x;
                if (!block(p.comp, p.td, idx)) return DcStatus::Broken;
              }
          }
        }
    }
    if (bits.overrun()) return DcStatus::Broken;
    for (const auto& p : scan) {
      Component& c = comps[std::size_t(p.comp)];
      c.have = true;
      c.al = al;
    }
    return DcStatus::Ok;
  }

  bool all_done() const {
    for (const auto& c : comps)
      if (!c.have || c.al != 0) return false;
    return true;
  }

  DcStatus read(std::vector<std::uint8_t>& rgb, std::uint32_t& ow, std::uint32_t& oh) {
    // The scan whose header header() read comes first.
    while (true) {
      if (ss == 0) {
        if (auto r = dc_scan(); r != DcStatus::Ok) return r;
        if (all_done()) break;
      }
      // The AC data (and a finished scan's end) is passed over to the next marker.
      const DcStatus r = to_next_scan(0);
      if (r == DcStatus::NotForMe) break;  // the end of the picture
      if (r != DcStatus::Ok) return r;
    }
    for (const auto& c : comps)
      if (!c.have) return DcStatus::Broken;
    ow = (width + 7) / 8;
    oh = (height + 7) / 8;
    // Each component at an eighth, then brought to the picture's grid as
    // libjpeg brings it: where libjpeg rebuilds a block at a finer scale
    // from its first AC coefficients (colour at half resolution both ways)
    // the DC values are interpolated between block centres, which comes
    // closest to it; elsewhere libjpeg repeats each value, and so does this.
    std::vector<std::vector<std::uint8_t>> planes(comps.size());
    for (std::size_t k = 0; k < comps.size(); ++k) {
      const Component& c = comps[k];
      std::vector<std::uint8_t> small(std::size_t(c.bw) * c.bh);
      for (std::uint32_t y = 0; y < c.bh; ++y)
        for (std::uint32_t x = 0; x < c.bw; ++x) {
          const std::int64_t v = (std::int64_t(c.dc[std::size_t(y) * c.bw_pad + x]) * c.quant + 4) >> 3;
          small[std::size_t(y) * c.bw + x] = clamp8(int(std::clamp<std::int64_t>(v + 128, 0, 255)));
        }
      const int rx = hmax / c.h, ry = vmax / c.v;
      if (rx == 1 && ry == 1 && c.bw == ow && c.bh == oh) {
        planes[k] = std::move(small);
        continue;
      }
      int finer = 1;
      while (finer < 8 && hmax % (c.h * finer * 2) == 0 && vmax % (c.v * finer * 2) == 0) finer *= 2;
      const bool smooth = finer > 1;
      struct Tap {
        std::uint32_t a, b;
        int w;  // of b, in 256ths
      };
      auto taps = [smooth](std::uint32_t out, int r, std::uint32_t have) {
        std::vector<Tap> t(out);
        for (std::uint32_t i = 0; i < out; ++i) {
          const double pos = smooth ? (i + 0.5) / r - 0.5 : double(i / std::uint32_t(r));
          if (pos <= 0) {
            t[i] = {0, 0, 0};
            continue;
          }
          const auto a = static_cast<std::uint32_t>(pos);
          if (a + 1 >= have) {
            t[i] = {have - 1, have - 1, 0};
            continue;
          }
          t[i] = {a, a + 1, static_cast<int>((pos - a) * 256 + 0.5)};
        }
        return t;
      };
      const auto tx = taps(ow, rx, c.bw), ty = taps(oh, ry, c.bh);
      auto& plane = planes[k];
      plane.resize(std::size_t(ow) * oh);
      for (std::uint32_t y = 0; y < oh; ++y) {
        const std::uint8_t* r0 = &small[std::size_t(ty[y].a) * c.bw];
        const std::uint8_t* r1 = &small[std::size_t(ty[y].b) * c.bw];
        const int wy = ty[y].w;
        std::uint8_t* d = &plane[std::size_t(y) * ow];
        for (std::uint32_t x = 0; x < ow; ++x) {
          const int wx = tx[x].w;
          const int top = r0[tx[x].a] * (256 - wx) + r0[tx[x].b] * wx;
          const int bottom = r1[tx[x].a] * (256 - wx) + r1[tx[x].b] * wx;
          d[x] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + (1 << 15)) >> 16);
        }
      }
    }
    rgb.resize(std::size_t(ow) * oh * 3);
    const std::size_t n = std::size_t(ow) * oh;
    if (comps.size() == 1) {
      for (std::size_t i = 0; i < n; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = planes[0][i];
    } else {
      const YccTables& t = ycc();
      for (std::size_t i = 0; i < n; ++i) {
        const int y = planes[0][i], cb = planes[1][i], cr = planes[2][i];
        rgb[3 * i] = clamp8(y + t.cr_r[cr]);
        rgb[3 * i + 1] = clamp8(y + ((t.cb_g[cb] + t.cr_g[cr]) >> 16));
        rgb[3 * i + 2] = clamp8(y + t.cb_b[cb]);
      }
    }
    return DcStatus::Ok;
  }
};

DcReader::DcReader(int fd) : impl_(new Impl(fd)) {}
DcReader::DcReader(const std::uint8_t* data, std::size_t size) : impl_(new Impl(data, size)) {}
DcReader::~DcReader() { delete impl_; }

DcStatus DcReader::header(std::uint64_t max_pixels) {
  DcStatus r = impl_->header(max_pixels);
  if (impl_->frame) {
    width_ = impl_->width;
    height_ = impl_->height;
  }
  return r;
}

std::uint64_t DcReader::memory() const {
  std::uint64_t bytes = 1 << 16;  // the read buffer
  const std::uint64_t out = std::uint64_t((width_ + 7) / 8) * ((height_ + 7) / 8);
  for (const auto& c : impl_->comps) bytes += std::uint64_t(c.bw_pad) * c.bh_pad * sizeof(std::int32_t) + out * 2;
  return bytes + out * 3;
}

DcStatus DcReader::read_eighth(std::vector<std::uint8_t>& rgb, std::uint32_t& out_width,
                               std::uint32_t& out_height) {
  if (!impl_->frame || impl_->comps.empty()) return DcStatus::Broken;
  return impl_->read(rgb, out_width, out_height);
}

}  // namespace preview
