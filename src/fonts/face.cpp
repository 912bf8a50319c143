/*
 * Opens the first face of a font from memory or through a file descriptor and answers questions
 * about its names and character coverage. Both ways of opening take the calling thread's FreeType
 * library and fill a heap-allocated Impl, which owns the face and, for a file, its descriptor and
 * stream. Name lookups pass the stored bytes through the UTF-16BE decoder at the end. Coverage
 * checks switch the face's active character map, so even that const call changes FreeType state.
 */
#include "fonts/face.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include "base/file.hpp"

namespace fonts {

namespace {

// One FreeType library per thread: the scan opens faces on the pool's
// threads, and a library must not be used by two threads at once.
class Library {
 public:
  Library() {
    // A failed start leaves null, which makes both openers answer nothing on this thread.
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  // Runs when the thread ends and takes down the library's remaining faces, so a Face must be
  // destroyed before its thread exits.
  ~Library() {
    if (lib_) FT_Done_FreeType(lib_);
  }
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

FT_Library library() {
  thread_local Library lib;
  return lib.get();
}

// Positioned reads leave the descriptor's own offset alone. A short count, after end of file or an
// error, tells FreeType that the read failed.
unsigned long read_fd(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  const int fd = int(stream->descriptor.value);
  // A seek (count 0) answers 0 for success, as FreeType expects.
  if (count == 0) return offset <= stream->size ? 0 : 1;
  unsigned long done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, buffer + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
  }
  return done;
}

}  // namespace

struct Face::Impl {
  FT_Face face = nullptr;
  int fd = -1;
  // FreeType keeps a pointer to this record while the face is open; it stays valid when a Face is
  // moved because only the pointer to Impl changes hands.
  FT_StreamRec stream{};
  ~Impl() {
    // The face goes first, since its stream still refers to the descriptor.
    if (face) FT_Done_Face(face);
    if (fd >= 0) ::close(fd);
  }
};

Face::Face(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;
Face::~Face() = default;

std::optional<Face> Face::from_bytes(std::span<const std::uint8_t> bytes) {
  FT_Library lib = library();
  if (!lib || bytes.empty()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &impl->face) != 0) {
    impl->face = nullptr;
    return std::nullopt;
  }
  return Face(std::move(impl));
}

std::optional<Face> Face::from_file(const std::string& path) {
  FT_Library lib = library();
  if (!lib) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  auto fd = base::open_regular(path);
  if (!fd) return std::nullopt;
  // Impl takes the descriptor before the checks, so each early return below closes it.
  impl->fd = *fd;
  struct stat st{};
  if (::fstat(impl->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  impl->stream.size = static_cast<unsigned long>(st.st_size);
  impl->stream.descriptor.value = impl->fd;
  impl->stream.read = &read_fd;
  impl->stream.close = nullptr;  // the descriptor belongs to Impl
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &impl->stream;
  if (FT_Open_Face(lib, &args, 0, &impl->face) != 0) {
    impl->face = nullptr;
    return std::nullopt;
  }
  return Face(std::move(impl));
}

std::optional<std::string> Face::name(unsigned name_id) const {
  FT_Face f = impl_->face;
  if (!FT_IS_SFNT(f)) return std::nullopt;
  const FT_UInt n = FT_Get_Sfnt_Name_Count(f);
  for (FT_UInt i = 0; i < n; ++i) {
    FT_SfntName rec;
    if (FT_Get_Sfnt_Name(f, i, &rec) != 0) continue;
    if (rec.name_id != name_id) continue;
    const bool unicode = rec.platform_id == TT_PLATFORM_APPLE_UNICODE;
    const bool windows = rec.platform_id == TT_PLATFORM_MICROSOFT &&
                         (rec.encoding_id == TT_MS_ID_SYMBOL_CS || rec.encoding_id == TT_MS_ID_UNICODE_CS);
    // Records of other platforms, such as Macintosh ones, can hold single-byte text that the
    // UTF-16BE decoder would misread.
    if (!unicode && !windows) continue;
    auto text = utf16be_to_utf8(std::span<const std::uint8_t>(rec.string, rec.string_len));
    if (!text || text->empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

bool Face::maps_all(std::span<const char32_t> code_points) const {
  FT_Face f = impl_->face;
  if (code_points.empty()) return true;
  // Coverage adds up across subtables: with three code points, two found in the first leave `left`
  // at 1, and a later subtable may supply the last. A repeated code point has its own slot, so the
  // count still reaches 0.
  std::vector<bool> found(code_points.size(), false);
  std::size_t left = code_points.size();
  for (FT_Int i = 0; i < f->num_charmaps && left > 0; ++i) {
    FT_CharMap cm = f->charmaps[i];
    const FT_Long format = FT_Get_CMap_Format(cm);
    if (format < 0) continue;  // not a subtable of the font (e.g. synthesised from glyph names)
    const bool eligible = cm->platform_id == TT_PLATFORM_APPLE_UNICODE ||
                          (cm->platform_id == TT_PLATFORM_MICROSOFT && cm->encoding_id == TT_MS_ID_UNICODE_CS) ||
                          (cm->platform_id == TT_PLATFORM_MICROSOFT && cm->encoding_id == TT_MS_ID_UCS_4 &&
                           (format == 12 || format == 13));
    if (!eligible || FT_Set_Charmap(f, cm) != 0) continue;
    for (std::size_t k = 0; k < code_points.size(); ++k) {
      if (found[k]) continue;
      // Glyph index 0 means the character map has no entry for the code point.
      if (FT_Get_Char_Index(f, FT_ULong(code_points[k])) != 0) {
        found[k] = true;
        --left;
      }
    }
  }
  return left == 0;
}

std::optional<std::string> utf16be_to_utf8(std::span<const std::uint8_t> b) {
  if (b.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t c = char32_t(b[i]) << 8 | b[i + 1];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate in the last unit has no partner to read.
      if (i + 3 >= b.size()) return std::nullopt;
      char32_t lo = char32_t(b[i + 2]) << 8 | b[i + 3];
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step below skips the
      // low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    // The value picks the byte count: U+01A1 becomes C6 A1, U+1EA0 becomes E1 BA A0, and U+1F600
    // becomes F0 9F 98 80.
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace fonts
