// What a failed, cancelled or killed PDF export leaves: nothing, or what
// the next start removes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "export_/export.hpp"
#include "helpers.hpp"
#include "support/env.hpp"

namespace {

using namespace exporttest;

// The hidden temporaries in `dir`.
std::set<std::string> temps_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& n : names_in(dir))
    if (n.starts_with(".")) out.insert(n);
  return out;
}

// An upload that cannot be written ends with nothing left in the export
// folder, whichever part failed; the failure names the file the user asked
// for, never the hidden temporary.
TEST(PdfUploadFailures, LeaveNoTemporaryAndNameTheUsersFile) {
  testsupport::TestDataDir data;
  struct Case {
    const char* what;
    int parts_before;  // parts written in full before the one that fails
  };
  const Case cases[] = {{"the first part", 0}, {"a later part", 2}};
  for (const auto& c : cases) {
    TempDir t;
    std::optional<std::string> up;
    for (int i = 0; i < c.parts_before; ++i) {
      auto r = export_::export_upload(t.path().string(), up, i * 100, b64(std::string(100, 'p')), "To_album.pdf");
      ASSERT_TRUE(r) << r.error();
      up = *r;
    }
    auto r = testsupport::with_file_size_limit(c.parts_before * 100 + 50, [&] {
      return export_::export_upload(t.path().string(), up, c.parts_before * 100, b64(std::string(4096, 'x')),
                                    "To_album.pdf");
    });
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), "To_album.pdf: File too large") << c.what;
    EXPECT_TRUE(names_in(t.path()).empty()) << c.what << " left " << *names_in(t.path()).begin();
    EXPECT_TRUE(names_in(data.path() / "export-temps").empty()) << c.what;
  }
}

// A discarded (cancelled) upload and a committed one leave no record.
TEST(PdfUploadFailures, DiscardAndCommitForgetTheirRecords) {
  testsupport::TestDataDir data;
  TempDir t;
  auto a = export_::export_upload(t.path().string(), std::nullopt, 0, b64("%PDF-a"), "To_album.pdf");
  auto b = export_::export_upload(t.path().string(), std::nullopt, 0, b64("%PDF-b"), "To_album.pdf");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(names_in(data.path() / "export-temps").size(), 2u);
  ASSERT_TRUE(export_::export_upload_discard(t.path().string(), *a));
  ASSERT_TRUE(export_::export_upload_commit(t.path().string(), *b, "To_album.pdf"));
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{"To_album.pdf"});
  EXPECT_TRUE(names_in(data.path() / "export-temps").empty());
}

// An export killed half way leaves its temporary in a folder no later export
// writes into: the next start removes it through its record. A running
// window's export keeps its temporary.
TEST(PdfUploadKilled, TheNextStartRemovesItsTemporary) {
  testsupport::TestDataDir data;
  TempDir t;
  const fs::path killed_dir = t.path() / "Export 1", running_dir = t.path() / "Export 2";
  const pid_t child = ::fork();
  if (child == 0) {
    auto r = export_::export_upload(killed_dir.string(), std::nullopt, 0, b64(std::string(5000, 'p')), "To_album.pdf");
    ::_exit(r ? 0 : 1);  // gone without a commit or discard, as a kill would leave it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(temps_in(killed_dir).size(), 1u);
  auto mine = export_::export_upload(running_dir.string(), std::nullopt, 0, b64("%PDF"), "To_album.pdf");
  ASSERT_TRUE(mine) << mine.error();
  // Older than this process, as a killed run's files are.
  const std::string left = *temps_in(killed_dir).begin();
  testsupport::make_old(killed_dir / left);
  testsupport::make_old(data.path() / "export-temps" / left);

  export_::sweep_leftovers();
  EXPECT_TRUE(names_in(killed_dir).empty());
  EXPECT_EQ(names_in(running_dir), std::set<std::string>{*mine});
  EXPECT_EQ(names_in(data.path() / "export-temps"), std::set<std::string>{*mine});
}

}  // namespace
