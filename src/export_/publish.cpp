#include "export_/publish.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace export_::publish {

namespace {
bool unsupported_rename(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP; }
// vfat and exfat answer EPERM to link(); some network file systems others.
bool unsupported_link(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EMLINK; }
}  // namespace

int place(const std::string& tmp, const std::string& target, Method& method) {
  if (method == Method::Rename) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int e = errno;
    if (!unsupported_rename(e)) return e;
    method = Method::Link;
  }
  if (method == Method::Link) {
    if (::link(tmp.c_str(), target.c_str()) == 0) {
      ::unlink(tmp.c_str());
      return 0;
    }
    const int e = errno;
    if (!unsupported_link(e)) return e;
    method = Method::Claim;
  }
  // The exclusive create is the clash test; the rename then only replaces
  // the empty file this call has just claimed.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) == 0) return 0;
  const int e = errno;
  ::unlink(target.c_str());
  return e;
}

}  // namespace export_::publish
