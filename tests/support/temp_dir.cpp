/*
 * Makes a uniquely named folder and deletes it with its contents on destruction. The constructor
 * aborts when the folder cannot be made; the destructor ignores errors.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <cstdlib>

namespace testsupport {
namespace fs = std::filesystem;

TempDir::TempDir(Where where) {
  std::error_code ec;
  const fs::path root =
      where == Memory && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string tmpl = (root / "velmar-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (!made) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are left out because permissions() follows them and would change a folder outside this
    // one.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

}  // namespace testsupport
