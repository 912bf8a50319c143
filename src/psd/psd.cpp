/*
 * Turns PSD or PSB bytes into a layer table and decodes channel planes one row at a time. Parsing
 * walks the header, the skipped sections and the layer records, then notes where each channel's
 * data lies without decoding pixels. The bytes are either a memory mapping watched by a bus-error
 * handler or a held vector, and the spans handed out point into them, so their owner must outlive
 * every reader. A plane reader is opened first, then read in order, or by row number once its rows
 * are indexed. Malformed input comes back as an error value, while missing pixel data often reads
 * as zero.
 */
#include "psd/psd.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include <zlib.h>

#include "base/file.hpp"

namespace psd {

namespace {
std::unexpected<std::string> corrupt() { return std::unexpected(std::string(kCorrupt)); }

// Compares whole keys, so a trailing space counts: "hue " matches only with its space.
bool key_in(std::string_view k, std::initializer_list<const char*> keys) {
  for (const char* s : keys)
    if (k == s) return true;
  return false;
}

// Each byte is widened before the shift, since a first byte of 128 or more would not fit a signed
// int after moving 24 bits. The caller must have checked that four bytes are readable.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Latin-1 values equal their Unicode code points, so byte 0xE9 can be appended directly as U+00E9.
std::string latin1(std::span<const std::uint8_t> b) {
  std::string s;
  for (auto c : b) base::append_utf8(s, c);
  return s;
}

// Removes NUL characters, then white space at both ends.
std::string tidy_name(const std::string& s) {
  // Works on code points so that a multi-byte space is trimmed whole. NULs go first, otherwise a
  // space standing before a trailing NUL would survive the trim.
  std::u32string u;
  for (char32_t c : base::utf8_to_u32(s))
    if (c != 0) u.push_back(c);
  std::size_t a = 0, b = u.size();
  while (a < b && psdtext::is_space(u[a])) ++a;
  while (b > a && psdtext::is_space(u[b - 1])) --b;
  std::string out;
  for (std::size_t i = a; i < b; ++i) base::append_utf8(out, u[i]);
  return out;
}
}  // namespace

// ---------------------------------------------------------------- Rd

Res<std::span<const std::uint8_t>> Rd::take(std::uint64_t k) {
  // Checking against what is left before adding keeps a huge 64-bit length from wrapping the
  // position. A refused read leaves the position where it was.
  if (k > left()) return corrupt();
  std::span<const std::uint8_t> s(p + pos, static_cast<std::size_t>(k));
  pos += k;
  return s;
}
Res<std::uint8_t> Rd::u8() {
  auto s = take(1);
  if (!s) return std::unexpected(s.error());
  return (*s)[0];
}
Res<std::uint16_t> Rd::u16() {
  auto s = take(2);
  if (!s) return std::unexpected(s.error());
  return static_cast<std::uint16_t>(((*s)[0] << 8) | (*s)[1]);
}
Res<std::int16_t> Rd::i16() {
  auto v = u16();
  if (!v) return std::unexpected(v.error());
  // The same bits read as signed: 0xFFFF becomes -1. Channel ids and the layer count depend on
  // this.
  return static_cast<std::int16_t>(*v);
}
Res<std::uint32_t> Rd::u32() {
  auto s = take(4);
  if (!s) return std::unexpected(s.error());
  return be32(s->data());
}
Res<std::uint64_t> Rd::u64() {
  auto s = take(8);
  if (!s) return std::unexpected(s.error());
  return (std::uint64_t(be32(s->data())) << 32) | be32(s->data() + 4);
}
// Several lengths are 8 bytes wide in PSB and 4 in PSD; both come back as 64 bits so callers need
// one code path.
Res<std::uint64_t> Rd::len(bool is_psb) {
  if (is_psb) return u64();
  auto v = u32();
  if (!v) return std::unexpected(v.error());
  return std::uint64_t(*v);
}

// The first channel with this id wins, and null means there is none. The pointer refers into
// `channels`, so it dies when that vector is changed.
const ChannelInfo* Layer::channel(std::int16_t id) const {
  for (const auto& c : channels)
    if (c.id == id) return &c;
  return nullptr;
}

// ---------------------------------------------------------------- records

#define TRY(var, expr)                                 \
  auto var##_r = (expr);                               \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = *var##_r

// Reads one layer record and leaves the reader at the record's declared end, whatever was
// understood inside it. That is what lets the next record start at the right place.
Res<Layer> read_record(Rd& r, bool is_psb) {
  Layer l;
  TRY(top, r.u32());
  TRY(left, r.u32());
  TRY(bottom, r.u32());
  TRY(right, r.u32());
  // Edges may lie off the canvas, so the raw bits are taken as signed: 0xFFFFFFF6 is -10.
  l.top = static_cast<std::int32_t>(top);
  l.left = static_cast<std::int32_t>(left);
  l.bottom = static_cast<std::int32_t>(bottom);
  l.right = static_cast<std::int32_t>(right);
  TRY(nch, r.u16());
  // Each channel entry needs 6 (PSB 10) bytes: refuse counts the data
  // cannot hold before reserving anything.
  if (std::uint64_t(nch) * (is_psb ? 10 : 6) > r.left()) return corrupt();
  l.channels.reserve(nch);
  for (std::uint16_t i = 0; i < nch; ++i) {
    TRY(id, r.i16());
    TRY(len, r.len(is_psb));
    // The offset stays 0 here; `parse` fills it in once all records have been read.
    l.channels.push_back({id, 0, len});
  }
  TRY(sig, r.take(4));
  (void)sig;
  TRY(key, r.take(4));
  l.blend_key.assign(reinterpret_cast<const char*>(key.data()), 4);
  TRY(opacity, r.u8());
  TRY(clip, r.u8());
  TRY(flags, r.u8());
  TRY(filler, r.u8());
  (void)filler;
  l.opacity = opacity;
  l.clipping = clip == 1;
  l.hidden = (flags & 2) != 0;
  TRY(extra, r.u32());
  // The end is checked against the data once, and the later clamping to `end` relies on it.
  std::uint64_t end = r.pos + extra;
  if (end > r.n) return corrupt();

  TRY(ml, r.u32());
  std::uint64_t mask_start = r.pos;
  // Four 4-byte edges, the default value and the flags make 18 bytes. A shorter block gives no
  // rectangle and state 2; otherwise the state is 1 or 0 by the second flag bit.
  if (ml >= 18) {
    TRY(mt, r.u32());
    TRY(mlft, r.u32());
    TRY(mb, r.u32());
    TRY(mr, r.u32());
    TRY(mdef, r.u8());
    TRY(mflags, r.u8());
    l.mask_top = static_cast<std::int32_t>(mt);
    l.mask_left = static_cast<std::int32_t>(mlft);
    l.mask_bottom = static_cast<std::int32_t>(mb);
    l.mask_right = static_cast<std::int32_t>(mr);
    l.mask_default = mdef;
    l.mask_state = (mflags & 2) ? 1 : 0;
  } else {
    l.mask_state = 2;
  }
  // Written as a subtraction so nothing can wrap. The jump then skips whatever a longer mask block
  // holds after the 18 bytes used here.
  if (ml > r.n - mask_start) return corrupt();
  r.pos = mask_start + ml;
  TRY(br, r.u32());
  TRY(brd, r.take(br));
  (void)brd;
  TRY(nlen, r.u8());
  TRY(nbytes, r.take(nlen));
  std::string name = latin1(nbytes);
  {
    // The length byte, name and padding together fill a multiple of 4. A 5-byte name gets 3 - 1 =
    // 2 bytes of padding, making 8; a 3-byte name gets none, making 4.
    std::uint64_t pad = 3 - (nlen % 4);
    // The reads above are bounded by the file, not by this record, so the position may already be
    // past `end`; the room is then 0 instead of a wrapped value.
    std::uint64_t room = end > r.pos ? end - r.pos : 0;
    r.pos += std::min(pad, room);
  }
  // A block header takes at least 12 bytes. Testing `end >= 12` first keeps the unsigned
  // subtraction from wrapping.
  while (end >= 12 && r.pos <= end - 12) {
    auto sig4 = r.take(4);
    if (!sig4) break;
    // Without a known signature the block boundaries are lost, so the scan stops and keeps what it
    // has gathered.
    if (std::memcmp(sig4->data(), "8BIM", 4) != 0 && std::memcmp(sig4->data(), "8B64", 4) != 0) break;
    auto k4 = r.take(4);
    if (!k4) break;
    std::string k(reinterpret_cast<const char*>(k4->data()), 4);
    // In PSB files these keys carry an 8-byte length; reading 4 would misplace every block after
    // them.
    bool wide = is_psb && key_in(k, {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2",
                                     "FEid", "FXid", "PxSD"});
    auto blen = r.len(wide);
    if (!blen) break;
    std::uint64_t room = end > r.pos ? end - r.pos : 0;
    // An overlong block is cut to the record. Since `end` lies within the data, this read cannot
    // fail, which is why the result is used unchecked.
    auto d = *r.take(std::min(*blen, room));
    if (k == "TySh") {
      l.text = psdtext::parse_tysh(d);
    } else if (k == "luni") {
      if (d.size() > 3) {
        std::uint64_t count = be32(d.data());
        // The unit count is limited by both the stored count and the bytes present: a 10-byte
        // block claiming 5 units yields (10 - 4) / 2 = 3.
        std::uint64_t units = (d.size() - 4) / 2;
        units = std::min(units, count);
        std::string u = psdtext::utf16be_to_utf8(d.subspan(4, units * 2));
        while (!u.empty() && u.back() == '\0') u.pop_back();
        // An empty Unicode name does not replace the Latin-1 name read earlier.
        if (!u.empty()) name = std::move(u);
      }
    } else if (k == "lsct" || k == "lsdk") {
      if (d.size() > 3) l.section = be32(d.data());
    } else if (k == "iOpa") {
      if (!d.empty()) l.fill_opacity = d[0];
    } else if (key_in(k, {"PlLd", "SoLd", "SoLE"})) {
      l.is_placed = true;
    } else if (key_in(k, {"GdFl", "PtFl", "SoCo", "brit", "blnc", "blwh", "clrL", "curv", "expA", "grdm", "hue ",
                          "hue2", "levl", "mixr", "nvrt", "phfl", "post", "selc", "thrs", "vibA"})) {
      l.is_adjustment = true;
    }
  }
  // Skips unread blocks, and also pulls the reader back if an inner length carried it past the
  // record.
  r.pos = end;
  l.name = tidy_name(name);
  return l;
}

// ---------------------------------------------------------------- bytes

namespace {
// The mappings the bus-error handler may mend, read from the handler: a
// slot is live while `end` is not 0.
struct MapSlot {
  // Ownership is kept apart from the address range, so a slot can be claimed before its mapping
  // exists and stays claimed until its range has been cleared.
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> start{0}, end{0};
  // Set by the handler and read through `DocumentBytes::damaged`.
  std::atomic<bool> damaged{false};
};
// A fixed array lets the handler search without locking or allocating. When all slots are in use,
// `open` reads the file into memory instead.
constexpr int kMapSlots = 256;
MapSlot g_slots[kMapSlots];
std::uintptr_t g_page = 4096;
struct sigaction g_previous {};

// A read from a mapped file past its end (it was cut short since) or from
// storage that failed raises SIGBUS. When the address lies in one of our
// mappings, the rest of that mapping is replaced by zero pages and the
// read goes on; any other bus error goes to the handler there was before.
void on_bus_error(int sig, siginfo_t* info, void* context) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& s : g_slots) {
    const std::uintptr_t start = s.start.load(std::memory_order_acquire), end = s.end.load(std::memory_order_acquire);
    if (end == 0 || a < start || a >= end) continue;
    // Rounds down to the start of the page, as a fixed mapping needs: with 4096-byte pages,
    // 0x12345 becomes 0x12000. The mask works because page sizes are powers of two.
    const std::uintptr_t page = a & ~(g_page - 1);
    // Marked before the zero pages appear, so the flag is already up when the interrupted read
    // resumes.
    s.damaged.store(true, std::memory_order_release);
    // MAP_FIXED puts the new pages at the same addresses, so existing spans stay valid and the
    // repeated read finds zeros.
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED)
      return;
    break;
  }
  // The flag tells which of the two handler forms was registered; calling through the other would
  // pass the wrong arguments.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) return g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    return g_previous.sa_handler(sig);
  }
  // The default action: a faulting read runs again and ends the program;
  // a signal sent by another program is raised again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGBUS, &dfl, nullptr);
  if (info->si_code <= 0) ::raise(sig);
}

// The handler is process-wide, so it is installed once. Later calls report the first outcome and
// never save our own handler as the previous one.
bool install_bus_handler() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_page = std::uintptr_t(page);
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    // SA_ONSTACK uses a thread's alternate stack if it has one, and SA_RESTART resumes interrupted
    // system calls that allow it.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ok = ::sigaction(SIGBUS, &sa, &g_previous) == 0;
  });
  return ok;
}

int take_slot() {
  for (int i = 0; i < kMapSlots; ++i) {
    bool expected = false;
    // The atomic exchange keeps two threads opening files at once from claiming the same slot.
    if (g_slots[i].taken.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}
}  // namespace

// Prefers a mapping and falls back to a full read when the file is empty, no handler or slot is
// available, or mapping fails.
Res<std::shared_ptr<const DocumentBytes>> DocumentBytes::open(const std::string& path, std::size_t max_bytes) {
  auto read_in = [&]() -> Res<std::shared_ptr<const DocumentBytes>> {
    auto b = base::read_file_bytes(path, max_bytes);
    if (!b) return std::unexpected(b.error());
    return hold(std::move(*b));
  };
  auto opened = base::open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because `close` may overwrite errno.
    int e = errno;
    ::close(fd);
    return std::unexpected(base::errno_text(e));
  }
  if (st.st_size < 0 || std::uint64_t(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(base::errno_text(EFBIG));
  }
  const std::size_t n = std::size_t(st.st_size);
  // A mapping of length 0 is refused by the system, so empty files take the reading path. No slot
  // is claimed unless the handler is in place.
  const int slot = n > 0 && install_bus_handler() ? take_slot() : -1;
  if (slot < 0) {
    ::close(fd);
    return read_in();
  }
  // The pages are mapped at once: the file is read whole by every pass
  // over its layers, and a page already in the file cache costs a table
  // entry instead of a fault, a cleared page and a copy.
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    // No object owns the slot yet, so it must be given back here or it would stay taken for the
    // life of the process.
    g_slots[slot].taken.store(false);
    return read_in();
  }
  std::shared_ptr<DocumentBytes> d(new DocumentBytes);
  d->p_ = static_cast<const std::uint8_t*>(p);
  d->n_ = n;
  d->mapped_len_ = n;
  d->slot_ = slot;
  MapSlot& s = g_slots[slot];
  s.damaged.store(false);
  s.start.store(reinterpret_cast<std::uintptr_t>(p), std::memory_order_release);
  // Stored last, because a nonzero end is what makes the slot live for the handler.
  s.end.store(reinterpret_cast<std::uintptr_t>(p) + n, std::memory_order_release);
  return std::shared_ptr<const DocumentBytes>(std::move(d));
}

std::shared_ptr<const DocumentBytes> DocumentBytes::hold(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<DocumentBytes> d(new DocumentBytes);
  d->held_ = std::move(bytes);
  // Taken after the move, so the pointer refers to the storage this object now owns.
  d->p_ = d->held_.data();
  d->n_ = d->held_.size();
  return d;
}

DocumentBytes::~DocumentBytes() {
  if (slot_ < 0) return;
  MapSlot& s = g_slots[slot_];
  // The slot goes dead before the memory is unmapped; otherwise the handler could write zero pages
  // over something else mapped there later. `taken` is released last so that this cleanup cannot
  // erase a new owner's values.
  s.end.store(0, std::memory_order_release);
  s.start.store(0, std::memory_order_release);
  ::munmap(const_cast<std::uint8_t*>(p_), mapped_len_);
  s.damaged.store(false);
  s.taken.store(false, std::memory_order_release);
}

bool DocumentBytes::damaged() const {
  // Zeros supplied by the handler look like ordinary data, so this flag is how a caller can tell
  // them apart. It can rise during any read, so it tells most after the reading is done.
  return slot_ >= 0 && g_slots[slot_].damaged.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------- document

Res<Psd> parse(std::vector<std::uint8_t> bytes) { return parse(DocumentBytes::hold(std::move(bytes))); }

Res<Psd> parse(std::shared_ptr<const DocumentBytes> file) {
  Psd d;
  // The span is taken before `file` is moved away. A null pointer gives an empty span, which the
  // size check below refuses.
  d.data = file ? file->bytes() : std::span<const std::uint8_t>();
  d.file = std::move(file);
  const auto& b = d.data;
  if (b.size() <= 3) return corrupt();
  if (std::memcmp(b.data(), "8BPS", 4) != 0) return std::unexpected(std::string(kNotPsd));
  // Bytes 4 to 13 are indexed directly below, so 14 must be present.
  if (b.size() <= 13) return corrupt();
  std::uint16_t version = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  if (version != 1 && version != 2) return corrupt();
  d.is_psb = version == 2;
  d.channels = static_cast<std::uint16_t>((b[12] << 8) | b[13]);
  Rd r(d.data);
  r.pos = 14;
  TRY(height, r.u32());
  TRY(width, r.u32());
  TRY(depth, r.u16());
  TRY(mode, r.u16());
  // Accepts only 8-bit channels in mode 1, treated as gray, or mode 3.
  if (depth != 8 || (mode != 1 && mode != 3)) return std::unexpected(std::string(kBadMode));
  // A canvas without pixels cannot be drawn or scaled.
  if (width == 0 || height == 0) return corrupt();
  d.width = width;
  d.height = height;
  d.is_gray = mode == 1;
  d.budget = DecodeBudget::for_file(b.size());
  TRY(cm, r.u32());
  TRY(cmd, r.take(cm));
  (void)cmd;
  TRY(ir, r.u32());
  TRY(ird, r.take(ir));
  (void)ird;
  TRY(lm, r.len(d.is_psb));
  if (lm > r.left()) return corrupt();
  // Computed from the section's declared length, so the merged image is found wherever the reading
  // of layers stops.
  d.image_data_offset = r.pos + lm;
  if (lm != 0) {
    TRY(li, r.len(d.is_psb));
    if (li != 0) {
      TRY(count, r.i16());
      // The sign is a flag and the magnitude is the count: -3 means three layers with
      // `merged_alpha` set. Widening to int before negating keeps -32768 representable.
      d.merged_alpha = count < 0;
      int n = count < 0 ? -int(count) : int(count);
      // A record needs at least 18 bytes before its extra data.
      if (std::uint64_t(n) * 18 > r.left()) return corrupt();
      d.layers.reserve(n);
      for (int i = 0; i < n; ++i) {
        TRY(l, read_record(r, d.is_psb));
        d.layers.push_back(std::move(l));
      }
      // Channel data follows the last record, in the order of layers and their channels, so
      // offsets can be assigned only now. Each `take` also proves that the channel lies inside the
      // file.
      for (auto& l : d.layers)
        for (auto& c : l.channels) {
          c.offset = r.pos;
          TRY(s, r.take(c.length));
          (void)s;
        }
    }
  }
  return d;
}

// ---------------------------------------------------------------- pixels


namespace {
// PackBits straight into `dst` (exactly `target` bytes, zero-padded); the
// same result as `packbits` on an empty list without growing one.
void packbits_into(std::span<const std::uint8_t> src, std::uint8_t* dst, std::size_t target) {
  std::size_t i = 0, o = 0;
  // Runs are at most 128 bytes long. While a whole run of output and of
  // input fits, each run is written in fixed 16-byte pieces instead of a
  // call sized to it: photographic rows are mostly short runs, and the
  // calls cost more than the bytes. Bytes written past a run's end lie
  // inside the row and are written again by the runs that follow (or
  // zeroed below).
  const std::uint8_t* s = src.data();
  // A literal run touches at most its header and 128 bytes after rounding up to 16, so these
  // margins cover every read and write of one step.
  while (o + 128 <= target && i + 130 <= src.size()) {
    std::uint8_t h = s[i];
    if (h < 128) {
      std::size_t n = std::size_t(h) + 1;
      // For a header of 20 the run has 21 bytes: two pieces copy 32, but the output advances by 21
      // and the next run overwrites the other 11.
      for (std::size_t k = 0; k < n; k += 16) std::memcpy(dst + o + k, s + i + 1 + k, 16);
      o += n;
      i += n + 1;
    } else if (h != 128) {
      // A header of 255 repeats the byte 2 times and 129 repeats it 128 times; 128 itself does
      // nothing.
      std::size_t n = 257 - std::size_t(h);
      std::uint8_t piece[16];
      std::memset(piece, s[i + 1], 16);
      for (std::size_t k = 0; k < n; k += 16) std::memcpy(dst + o + k, piece, 16);
      o += n;
      i += 2;
    } else {
      i += 1;
    }
  }
  // Near either end the copies are sized exactly, so runs are cut at the end of the input or of
  // the row.
  while (o < target && i < src.size()) {
    std::uint8_t h = src[i];
    if (h < 128) {
      std::size_t end = std::min<std::size_t>(i + h + 2, src.size());
      std::size_t n = std::min(end - (i + 1), target - o);
      std::memcpy(dst + o, src.data() + i + 1, n);
      o += n;
      i = end;
    } else if (h != 128 && i + 1 < src.size()) {
      std::size_t n = std::min<std::size_t>(257 - h, target - o);
      std::memset(dst + o, src[i + 1], n);
      o += n;
      i += 2;
    } else {
      // Passes over a no-op header, or a repeat header whose value byte is missing.
      i += 1;
    }
  }
  if (o < target) std::memset(dst + o, 0, target - o);
}
}  // namespace

// Appends to `out`, with bytes already there counting towards `target`.
void packbits(std::span<const std::uint8_t> src, std::vector<std::uint8_t>& out, std::size_t target) {
  std::size_t i = 0;
  while (out.size() < target && i < src.size()) {
    std::uint8_t h = src[i];
    if (h < 128) {
      std::size_t end = std::min<std::size_t>(i + h + 2, src.size());
      out.insert(out.end(), src.begin() + i + 1, src.begin() + end);
      i = end;
    } else if (h != 128 && i + 1 < src.size()) {
      out.insert(out.end(), 257 - h, src[i + 1]);
      i += 2;
    } else {
      i += 1;
    }
  }
  // Both pads and trims: with 9 of 10 bytes filled, a run of 5 grows the list to 14 and is cut
  // back to 10.
  out.resize(target, 0);
}

struct PlaneReader::Zip {
  z_stream zs{};
  // Set at the stream's end, so `inflate` is not called again and later rows read as zero.
  bool ended = false;
};

PlaneReader::PlaneReader() = default;
PlaneReader::~PlaneReader() {
  if (zip_) {
    // zlib's own allocations are released before the struct that refers to them.
    inflateEnd(&zip_->zs);
    delete zip_;
  }
}

// May be called again on the same reader: all earlier state is dropped first. The data is not
// copied and must outlive the reading; a null budget means nothing is charged.
Res<void> PlaneReader::open(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                            bool is_psb, const DecodeBudget* budget) {
  budget_ = budget;
  w_ = width;
  h_ = height;
  row_ = 0;
  starts_.clear();
  psb_ = is_psb;
  pos_ = 0;
  if (zip_) {
    inflateEnd(&zip_->zs);
    delete zip_;
    zip_ = nullptr;
  }
  if (width > kMaxAlloc) return corrupt();
  try {
    buf_.assign(width, 0);
    buf_.reserve(width);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  if (data.size() < 2) {
    // Data too short for a compression code is not an error: every row of the plane reads as zero.
    comp_ = -1;
    return {};
  }
  comp_ = (data[0] << 8) | data[1];
  data_ = data.subspan(2);
  switch (comp_) {
    case 0:
      return {};
    case 1: {
      // One byte count per row precedes the packed rows: 10 rows need 20 bytes, or 40 in PSB.
      // Requiring the whole table here lets later row lookups index it unchecked.
      std::uint64_t table = std::uint64_t(height) * (is_psb ? 4 : 2);
      if (table > data_.size()) return corrupt();
      pos_ = table;
      return {};
    }
    case 2:
    case 3: {
      // The two-byte zlib header is checked here and the deflate data read
      // raw: reading stops once the plane is complete, long before the
      // stream's checksum, so computing it would be wasted work.
      if (data_.size() < 2) return corrupt();
      unsigned cmf = data_[0], flg = data_[1];
      // Requires the deflate method, a window of at most 32 KB, a header divisible by 31 and no
      // preset dictionary. For example 0x78 0x9C gives 30876, which is 31 * 996.
      if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return corrupt();
      zip_ = new Zip;
      zip_->zs.next_in = const_cast<Bytef*>(data_.data() + 2);
      // zlib counts input in 32-bit units; a longer stream is fed on demand.
      zip_->zs.avail_in = static_cast<uInt>(std::min<std::uint64_t>(data_.size() - 2, 1u << 30));
      // From here on `pos_` marks the first byte not yet handed to zlib.
      pos_ = 2 + std::uint64_t(zip_->zs.avail_in);
      // A negative window size selects raw deflate, matching the header skipped above.
      if (inflateInit2(&zip_->zs, -15) != Z_OK) return corrupt();
      return {};
    }
    default:
      return corrupt();
  }
}

// Inflates exactly one row into `buf_`; zlib keeps its place between calls, so rows can only be
// had in order.
Res<void> PlaneReader::fill_zip() {
  auto& zs = zip_->zs;
  zs.next_out = buf_.data();
  zs.avail_out = static_cast<uInt>(w_);
  while (zs.avail_out > 0 && !zip_->ended) {
    if (zs.avail_in == 0 && pos_ < data_.size()) {
      zs.next_in = const_cast<Bytef*>(data_.data() + pos_);
      zs.avail_in = static_cast<uInt>(std::min<std::uint64_t>(data_.size() - pos_, 1u << 30));
      pos_ += zs.avail_in;
    }
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      zip_->ended = true;
      break;
    }
    // No progress and no input left means the stream was cut off, which is an error. A stream that
    // ends properly but early is accepted and zero-filled below.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && pos_ >= data_.size()) return corrupt();  // cut short
    if (rc != Z_OK && rc != Z_BUF_ERROR) return corrupt();
  }
  std::size_t got = w_ - zs.avail_out;
  std::fill(buf_.begin() + got, buf_.end(), 0);
  return {};
}

// The returned span points into the reader's single row buffer and is overwritten by the following
// call.
Res<std::span<const std::uint8_t>> PlaneReader::next() {
  std::span<const std::uint8_t> out(buf_.data(), w_);
  if (exhausted()) {
    // Rows past the data read as zero (also under prediction).
    std::fill(buf_.begin(), buf_.end(), 0);
    if (row_ < h_) ++row_;
    return out;
  }
  // Charged before decoding, with ZIP rows weighted by `kZipRowCost`. Zero rows past the data
  // returned above cost nothing.
  if (budget_ && !budget_->draw(comp_ >= 2 ? kZipRowCost * w_ : w_)) return corrupt();
  switch (comp_) {
    case -1:
      break;
    case 0: {
      std::uint64_t have = pos_ < data_.size() ? std::min<std::uint64_t>(data_.size() - pos_, w_) : 0;
      if (have) std::memcpy(buf_.data(), data_.data() + pos_, have);
      std::fill(buf_.begin() + have, buf_.end(), 0);
      // Advances a full row even when fewer bytes were left, which makes the reader exhausted.
      pos_ += w_;
      break;
    }
    case 1: {
      std::uint64_t cnt = psb_ ? be32(data_.data() + std::uint64_t(row_) * 4)
                               : std::uint64_t((data_[std::uint64_t(row_) * 2] << 8) | data_[std::uint64_t(row_) * 2 + 1]);
      std::uint64_t end = std::min<std::uint64_t>(pos_ + cnt, data_.size());
      std::uint64_t start = std::min(pos_, end);
      packbits_into(data_.subspan(start, end - start), buf_.data(), w_);
      pos_ = end;
      break;
    }
    default: {
      auto f = fill_zip();
      if (!f) return std::unexpected(f.error());
      if (comp_ == 3)
        for (std::uint32_t x = 1; x < w_; ++x) buf_[x] = static_cast<std::uint8_t>(buf_[x] + buf_[x - 1]);
    }
  }
  ++row_;
  return std::span<const std::uint8_t>(buf_.data(), w_);
}

bool PlaneReader::exhausted() const {
  if (row_ >= h_ || comp_ == -1) return true;
  if (comp_ == 0 || comp_ == 1) return pos_ >= data_.size();
  return zip_ && zip_->ended;
}

// Raw and PackBits rows are passed by moving the position and cost no budget. ZIP rows must be
// inflated, so they go through `next` and are charged.
Res<void> PlaneReader::skip(std::uint32_t rows) {
  if (exhausted()) {
    // Added in 64 bits so a large `rows` cannot wrap, then held at the plane's height.
    row_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(h_, std::uint64_t(row_) + rows));
    return {};
  }
  for (std::uint32_t i = 0; i < rows && row_ < h_; ++i) {
    if (exhausted()) {
      row_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(h_, std::uint64_t(row_) + (rows - i)));
      break;
    }
    if (comp_ == 0) {
      pos_ += w_;
      ++row_;
      continue;
    }
    if (comp_ == 1) {
      std::uint64_t cnt = psb_ ? be32(data_.data() + std::uint64_t(row_) * 4)
                               : std::uint64_t((data_[std::uint64_t(row_) * 2] << 8) | data_[std::uint64_t(row_) * 2 + 1]);
      pos_ = std::min<std::uint64_t>(pos_ + cnt, data_.size());
      ++row_;
      continue;
    }
    auto r = next();
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// PackBits rows vary in length, so `row_at` needs their starts. Other compressions, and a plane
// already indexed, are left alone.
Res<void> PlaneReader::index_rows() {
  if (comp_ != 1 || !starts_.empty()) return {};
  try {
    // One extra entry lets row y run from `starts_[y]` to `starts_[y + 1]`. In a PSD with 3 rows
    // of 10, 4 and 7 bytes the entries are 6, 16, 20 and 27.
    starts_.resize(std::size_t(h_) + 1);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  // As rows are read in order: each starts where the one before ended, and
  // a row that runs past the data is cut at its end.
  std::uint64_t pos = std::uint64_t(h_) * (psb_ ? 4 : 2);
  for (std::uint32_t y = 0; y < h_; ++y) {
    starts_[y] = pos;
    std::uint64_t cnt = psb_ ? be32(data_.data() + std::uint64_t(y) * 4)
                             : std::uint64_t((data_[std::uint64_t(y) * 2] << 8) | data_[std::uint64_t(y) * 2 + 1]);
    pos = std::min<std::uint64_t>(pos + cnt, data_.size());
  }
  starts_[h_] = pos;
  return {};
}

// Writes `w_` bytes to `dst` without touching the row buffer or position, so it is independent of
// `next`. `y` must be below the plane's height.
Res<void> PlaneReader::row_at(std::uint32_t y, std::uint8_t* dst) const {
  switch (comp_) {
    case 0: {
      std::uint64_t p = std::uint64_t(y) * w_;
      if (p >= data_.size()) break;
      if (budget_ && !budget_->draw(w_)) return corrupt();
      std::uint64_t have = std::min<std::uint64_t>(data_.size() - p, w_);
      std::memcpy(dst, data_.data() + p, have);
      std::memset(dst + have, 0, w_ - have);
      return {};
    }
    case 1: {
      // Fails unless `index_rows` has run since the plane was opened.
      if (starts_.size() != std::size_t(h_) + 1) return corrupt();
      std::uint64_t a = starts_[y], b = starts_[y + 1];
      if (a >= data_.size()) break;
      if (budget_ && !budget_->draw(w_)) return corrupt();
      packbits_into(data_.subspan(a, b - a), dst, w_);
      return {};
    }
    case -1:
      break;
    default:
      // ZIP rows depend on everything inflated before them, so they cannot be fetched by number.
      return corrupt();
  }
  std::memset(dst, 0, w_);
  return {};
}

// Decodes a whole plane in memory with no budget; only the `kMaxAlloc` limit bounds its size.
Res<std::vector<std::uint8_t>> decode_plane(std::span<const std::uint8_t> data, std::uint32_t width,
                                            std::uint32_t height, bool is_psb) {
  // Multiplied in 64 bits: 100000 by 100000 would wrap in 32.
  std::uint64_t n = std::uint64_t(width) * height;
  if (n > kMaxAlloc) return corrupt();
  PlaneReader pr;
  auto o = pr.open(data, width, height, is_psb);
  if (!o) return std::unexpected(o.error());
  std::vector<std::uint8_t> out;
  try {
    out.reserve(n);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    auto row = pr.next();
    if (!row) return std::unexpected(row.error());
    // Copied at once because the next row reuses the same buffer.
    out.insert(out.end(), row->begin(), row->end());
  }
  return out;
}

}  // namespace psd
