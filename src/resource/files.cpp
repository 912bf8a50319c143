/*
 * Reads whole files, file heads and byte ranges, reporting a failure as system text plus a
 * missing-file flag. Head and range reads hand a lambda to with_regular, which opens and measures
 * the file, runs the lambda on the descriptor and closes it. Copying holds the whole file in
 * memory and answers with a bare errno value.
 */
#include "resource/files.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"

namespace resource {

namespace {

// The base helpers hand back text, not a number, so a missing file is recognised by its ENOENT
// wording.
FileError error_of(std::string text) {
  bool missing = text == base::errno_text(ENOENT);
  return FileError{missing, std::move(text)};
}

}  // namespace

std::string lossy(const fs::path& p) { return base::utf8_lossy(p.native()); }

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

ReadResult read_disk(const fs::path& path, std::uint64_t limit) {
  // A NUL would end the path early at the system call and name another file.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(FileError{false, base::errno_text(EINVAL)});
  auto r = base::read_file_bytes(path, static_cast<std::size_t>(limit));
  if (!r) return std::unexpected(error_of(std::move(r.error())));
  return std::move(*r);
}

namespace {

// Reads from an open descriptor until `n` bytes or the end of the file.
int read_upto(int fd, Bytes& out, std::size_t n) {
  // Sized for the full request, then cut to what arrived: asking 100 bytes of a 30-byte file
  // leaves 30.
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return 0;
}

template <class F>
auto with_regular(const fs::path& path, F f) -> decltype(f(0, std::uint64_t(0))) {
  if (path.native().find('\0') != std::string::npos) return std::unexpected(FileError{false, base::errno_text(EINVAL)});
  auto fd = base::open_regular(path);
  if (!fd) return std::unexpected(error_of(std::move(fd.error())));
  off_t size = ::lseek(*fd, 0, SEEK_END);
  int e = size < 0 ? errno : 0;
  // Measuring left the position at the end; without this rewind a head read would get no bytes.
  if (!e && ::lseek(*fd, 0, SEEK_SET) < 0) e = errno;
  auto out = e ? decltype(f(0, std::uint64_t(0)))(std::unexpected(error_of(base::errno_text(e))))
               : f(*fd, static_cast<std::uint64_t>(size));
  ::close(*fd);
  return out;
}

}  // namespace

std::expected<Head, FileError> read_head(const fs::path& path, std::size_t n) {
  return with_regular(path, [&](int fd, std::uint64_t size) -> std::expected<Head, FileError> {
    Head h;
    h.size = size;
    if (int e = read_upto(fd, h.bytes, n)) return std::unexpected(error_of(base::errno_text(e)));
    return h;
  });
}

// The bounds test subtracts only once offset <= size is known, so nothing wraps: with size 100 and
// offset 90, count 10 passes and 11 gives EIO.
std::expected<Bytes, FileError> read_range(const fs::path& path, std::uint64_t offset, std::size_t count) {
  return with_regular(path, [&](int fd, std::uint64_t size) -> std::expected<Bytes, FileError> {
    // The length is believed only when the file holds that many bytes, so
    // nothing is allocated on the word of a header alone.
    if (offset > size || count > size - offset) return std::unexpected(error_of(base::errno_text(EIO)));
    Bytes out;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(error_of(base::errno_text(errno)));
    if (int e = read_upto(fd, out, count)) return std::unexpected(error_of(base::errno_text(e)));
    // The file can shrink after it was measured; a short read is then an error, not a shorter
    // result.
    if (out.size() != count) return std::unexpected(error_of(base::errno_text(EIO)));
    return out;
  });
}

int copy_new(const fs::path& from, const fs::path& to) {
  auto bytes = base::read_file_bytes(from, kMaxImageBytes);
  if (!bytes) {
    // These five causes can be told apart by their text; anything else becomes EIO.
    for (int e : {ENOENT, EACCES, EISDIR, EFBIG, ENOMEM})
      if (bytes.error() == base::errno_text(e)) return e;
    return EIO;
  }
  const base::Bytes one[] = {*bytes};
  return base::create_file(to, one);
}

std::string data_uri(std::string_view mime, std::span<const std::uint8_t> bytes) {
  std::string out;
  // 5 for "data:", 8 for ";base64,", then 4 characters per started group of 3 bytes: 4 bytes take
  // 8.
  out.reserve(5 + mime.size() + 8 + (bytes.size() + 2) / 3 * 4);
  out += "data:";
  out += mime;
  out += ";base64,";
  base::base64_append(out, bytes.data(), bytes.size());
  return out;
}

}  // namespace resource
