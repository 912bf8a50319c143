/*
 * Checks which paths may be opened, judged by the host a network path names, along with the file
 * endings the editor takes, the last component of a path and the refusal's wording. The first two
 * run as parameterised suites with one test per table row, so a wrong row is reported alone and by
 * its path. The last two are plain tests. All of them work on text only, and no path has to exist.
 */
#include "netpath/netpath.hpp"

#include <gtest/gtest.h>

namespace {

// A path without a host is local and allowed. A host given by name passes if it is a single word
// such as "nas", or ends in a local suffix such as .local, .lan, .corp, .localdomain or
// .home.arpa. Letter case does not matter and blanks around the host are dropped.
struct PathCase {
  const char* path;
  bool allowed;
};

class Allowed : public ::testing::TestWithParam<PathCase> {};

TEST_P(Allowed, Path) { EXPECT_EQ(netpath::allowed(GetParam().path), GetParam().allowed) << GetParam().path; }

// In mounts the host stands after "server=" or "host=" below a folder named gvfs or .gvfs, or
// directly after a leading /net/. The same words elsewhere are ordinary names:
// /home/a/net/files.remote/a.jpg is local.
INSTANTIATE_TEST_SUITE_P(
    Forms, Allowed,
    ::testing::Values(
        // Local paths.
        PathCase{"", true}, PathCase{"/", true}, PathCase{"a", true}, PathCase{"/Users/a/p.jpg", true},
        PathCase{"C:\\photos\\a.jpg", true},
        // Shares written with two slashes of either kind.
        PathCase{"//nas/photos/a.jpg", true}, PathCase{"\\\\nas\\photos\\a.jpg", true},
        PathCase{"//files.remote/share/a.jpg", false}, PathCase{"//studio.local/share/a.jpg", true},
        PathCase{"//files.corp/a.jpg", true}, PathCase{"//LOCALHOST/x", true}, PathCase{"//box.home.arpa/x", true},
        PathCase{"//nas.localdomain/x", true}, PathCase{"//srv.lan/x", true}, PathCase{"//a.example.com/x", false},
        // Addresses.
        PathCase{"//192.168.1.20/share/a.jpg", true}, PathCase{"//172.31.0.9/x", true},
        PathCase{"//172.32.0.9/x", false}, PathCase{"//172.15.0.9/x", false}, PathCase{"//203.0.113.9/x", false},
        PathCase{"//10.1.2.3/x", true}, PathCase{"//127.0.0.1/x", true}, PathCase{"//169.254.7.7/x", true},
        PathCase{"//8.8.8.8/x", false}, PathCase{"//010.0.0.1/x", false}, PathCase{"//192.168.1.256/x", false},
        // User names, ports, scopes; blanks around the host; empty hosts.
        PathCase{"//ana@nas/x", false}, PathCase{"//nas:445/x", false}, PathCase{"//nas%eth0/x", false},
        PathCase{"// nas /x", true}, PathCase{"//", false}, PathCase{"// /x", false},
        // Extended forms.
        PathCase{"\\\\?\\C:\\photos\\a.jpg", true}, PathCase{"\\\\?\\UNC\\nas\\share\\a.jpg", true},
        PathCase{"\\\\?\\unc\\files.remote\\x", false}, PathCase{"\\\\.\\UNC\\nas\\x", true},
        PathCase{"\\\\.\\pipe\\x", false}, PathCase{"\\\\?\\", false},
        // Linux network mounts that carry their host.
        PathCase{"/run/user/1000/gvfs/smb-share:server=files.remote,share=photos/a.jpg", false},
        PathCase{"/run/user/1000/gvfs/smb-share:server=nas,share=photos/a.jpg", true},
        PathCase{"/run/user/1000/gvfs/smb-share:server=192.168.1.5,share=x/a.jpg", true},
        PathCase{"/run/user/1000/gvfs/sftp:host=203.0.113.9,user=ana/a.jpg", false},
        PathCase{"/run/user/1000/gvfs/dav:host=studio.local,ssl=false/a.jpg", true},
        PathCase{"/run/user/1000/gvfs/mtp:host=Phone_123/DCIM/a.jpg", true},
        PathCase{"/home/ana/.gvfs/ftp:host=files.remote/a.jpg", false},
        PathCase{"/net/files.remote/export/a.jpg", false}, PathCase{"/net/nas/export/a.jpg", true},
        PathCase{"/net", true}, PathCase{"/home/a/net/files.remote/a.jpg", true},
        PathCase{"/home/a/gvfs-notes/x:server=files.remote/a.jpg", true}));

// Letter case is ignored in the ending, and it is taken from the last component alone, so
// "/a.psd/file" has none.
struct ExtCase {
  const char* path;
  bool ok;
};

class EditorExt : public ::testing::TestWithParam<ExtCase> {};

TEST_P(EditorExt, Path) { EXPECT_EQ(netpath::editor_ext_ok(GetParam().path), GetParam().ok) << GetParam().path; }

// A name that is only a dot and letters, like ".psd", counts as a name without an ending. An
// ending that is empty, long or not UTF-8 is refused like an unknown one.
INSTANTIATE_TEST_SUITE_P(Names, EditorExt,
                         ::testing::Values(ExtCase{"PHOTO.JPEG", true}, ExtCase{"x.WebP", true},
                                           ExtCase{"/a/b/layer.psb", true}, ExtCase{"scan.TIF", true},
                                           ExtCase{"x.heif", true}, ExtCase{"x.bmp", true}, ExtCase{"x.gif", false},
                                           ExtCase{"x", false}, ExtCase{".psd", false}, ExtCase{"/a/.psd", false},
                                           ExtCase{"/a.psd/file", false}, ExtCase{"a.", false},
                                           ExtCase{"x.abcdefghijklmnop", false}, ExtCase{"x.\xff\xfe", false},
                                           ExtCase{"", false}, ExtCase{"/", false}));

// Trailing slashes and a final "." are passed over, so "/a/b/." still gives "b". A final ".."
// names no file and gives the empty text, as do the root and the empty path.
TEST(FileName, LastComponent) {
  EXPECT_EQ(netpath::file_name("/a/b.jpg"), "b.jpg");
  EXPECT_EQ(netpath::file_name("/a/b/"), "b");
  EXPECT_EQ(netpath::file_name("/a/b/."), "b");
  EXPECT_EQ(netpath::file_name("b.jpg"), "b.jpg");
  EXPECT_EQ(netpath::file_name("/"), "");
  EXPECT_EQ(netpath::file_name("/a/.."), "");
  EXPECT_EQ(netpath::file_name(""), "");
}

// The one place the refusal's words are written out; other tests take it
// from netpath::refusal.
TEST(Refusal, NamesThePath) {
  EXPECT_EQ(netpath::refusal("//files.remote/a.jpg"), "Không mở đường dẫn mạng ngoài mạng nội bộ: //files.remote/a.jpg");
}

}  // namespace
