// The store's file writes: replacement through a temporary file, folders
// that are never links, the index folder's strays and the package cache's
// pruning, and a catalogue that survives a kill during its write.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "fixture.hpp"

namespace {

using namespace khotest;
using testsupport::names_in;
using testsupport::read_text;

// Temporary files as writers name them: a crash's leftover (its writer no
// longer runs, older than this process), one of this process at work, and
// one of another running instance.
std::string dead_tmp(const std::string& name) { return "." + name + ".velmar.2147483646-3.tmp"; }
std::string mine(const std::string& name) { return "." + name + ".velmar." + std::to_string(::getpid()) + "-1.tmp"; }
std::string other_tmp(const std::string& name) { return "." + name + ".velmar.1-7.tmp"; }  // process 1 always runs

TEST(WriteAtomic, NewFolders) {
  Store s(false);
  const fs::path target = s.root / "layout" / "deep" / "catalog.json";
  ASSERT_TRUE(kho::write_atomic(target, span_of("one")));
  ASSERT_TRUE(kho::write_atomic(target, span_of("two")));
  EXPECT_EQ(read_text(target), "two");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"catalog.json"});
}

TEST(WriteAtomic, NeverThroughALinkInsideTheStore) {
  Store s(false);
  testsupport::TempDir outside;
  fs::create_directories(s.root / "layout");
  fs::create_directory_symlink(outside.path(), s.root / "layout" / "idx");
  auto w = kho::write_atomic(s.root / "layout" / "idx" / "a" / "x.json", span_of("x"));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with("KHO_DISK: ")) << w.error();
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // A link at the file itself is replaced, not written through.
  const fs::path victim = outside.path() / "victim";
  testsupport::write_text(victim, "keep");
  fs::create_directories(s.root / "typo");
  fs::create_symlink(victim, s.root / "typo" / "catalog.json");
  ASSERT_TRUE(kho::write_atomic(s.root / "typo" / "catalog.json", span_of("new")));
  EXPECT_EQ(read_text(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(s.root / "typo" / "catalog.json"));
}

TEST(WriteAtomic, FailedWriteLeavesTheTarget) {
  Store s(false);
  const fs::path target = s.root / "layout" / "catalog.json";
  ASSERT_TRUE(kho::write_atomic(target, span_of("old")));
  auto w = testsupport::with_file_size_limit(4, [&] { return kho::write_atomic(target, span_of("much longer")); });
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with("KHO_DISK: "));
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"catalog.json"});
}

TEST(WriteIndex, StraysGoFoldersStayUnchangedFilesKeepTheirTime) {
  Store s(false);
  const fs::path idx = s.idx("layout");
  s.file(idx / "a" / "b.json", "old");
  s.file(idx / "a" / "same.json", "same");
  s.file(idx / dead_tmp("c.json"), "left by a crash");
  age(idx / dead_tmp("c.json"));
  s.file(idx / mine("d.json"), "this process's, at work");
  s.file(idx / other_tmp("e.json"), "another instance's, at work");
  age(idx / other_tmp("e.json"));
  age(idx / "a" / "same.json");
  const auto before = fs::last_write_time(idx / "a" / "same.json");
  kho::Catalog cat;
  kho::KIndex ix;
  ix.files.push_back({"n/new.json", 0, testsupport::sha256_hex("new")});
  cat.index = ix;
  std::vector<packsync::Record> records{{"n/new.json", {'n', 'e', 'w'}}, {"a/same.json", {'s', 'a', 'm', 'e'}}};
  ASSERT_TRUE(kho::write_index(idx, cat, records));
  EXPECT_EQ(read_text(idx / "n" / "new.json"), "new");
  EXPECT_FALSE(fs::exists(idx / "a" / "b.json"));
  EXPECT_TRUE(fs::is_directory(idx / "a"));
  EXPECT_EQ(fs::last_write_time(idx / "a" / "same.json"), before);
  EXPECT_FALSE(fs::exists(idx / dead_tmp("c.json")));
  EXPECT_TRUE(fs::exists(idx / mine("d.json")));
  EXPECT_TRUE(fs::exists(idx / other_tmp("e.json")));
}

TEST(WriteIndex, BadRecordsFail) {
  Store s(false);
  kho::Catalog cat;
  kho::KIndex ix;
  ix.files.push_back({"a.json", 0, testsupport::sha256_hex("right")});
  cat.index = ix;
  EXPECT_EQ(kho::write_index(s.idx("layout"), cat, {{"../x", {'x'}}}).error(), "KHO_BAD");
  EXPECT_EQ(kho::write_index(s.idx("layout"), cat, {{"a.json", {'w'}}}).error(), "KHO_BAD");
  EXPECT_FALSE(fs::exists(s.root / "layout" / "x"));
}

TEST(Prune, CacheFolderKeepsWhatTheCatalogueWants) {
  Store s(false);
  const fs::path dir = s.root / "layout" / "i";
  const std::string dead = dead_tmp("x.vri"), at_work = mine("w.vri"), other = other_tmp("z.vri");
  for (const std::string& n : {std::string("x.vri"), dead, std::string("y.vri"), std::string("README"), std::string("w.vri"), at_work, other})
    s.file(dir / n, "123456789012");
  age(dir / dead);
  age(dir / other);
  kho::Catalog cat;
  kho::KItem x, w;
  x.obj = "x", x.size = 10;
  w.obj = "w", w.size = 12;
  cat.items = {x, w};
  kho::ram_put("x", std::make_shared<kho::FileMap>());
  kho::ram_put("w", std::make_shared<kho::FileMap>());
  kho::prune("layout", cat);
  // x is too long, `dead` a crash's leftover, y unlisted; the other two
  // temporary files belong to running writers.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"README", "w.vri", at_work, other}));
  EXPECT_FALSE(kho::ram_get("x"));
  EXPECT_TRUE(kho::ram_get("w"));

  kho::prune("layout", kho::Catalog{});
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"README", at_work, other}));
}

TEST(Catalogue, KillDuringItsWriteLeavesTheOldOneWhole) {
  Store s(false);
  // Two large catalogues; a child writes them in turn until it is killed.
  auto big = [](const std::string& version) {
    std::vector<FixtureItem> items;
    for (int i = 0; i < 3000; ++i) items.push_back(item("c", std::to_string(i), "o" + std::to_string(i), {}));
    return testsupport::catalog_json("layout", version, items).dump();
  };
  const std::string a = big("A"), b = big("B");
  const fs::path target = s.root / "layout" / "catalog.json";
  ASSERT_TRUE(kho::write_atomic(target, span_of(a), true));
  for (int round = 0; round < 8; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)kho::write_atomic(target, span_of(i % 2 ? a : b), true);
    }
    ::usleep(20000 + round * 7000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string now = read_text(target);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    auto c = kho::read_catalog(now);
    ASSERT_TRUE(c);
  }
  // The killed writers left temporary files at most, and the sweep before
  // the next catalogue write takes them (the children no longer run).
  for (const auto& e : fs::directory_iterator(target.parent_path())) {
    if (e.path() == target) continue;
    EXPECT_TRUE(base::temp_owner(e.path().filename().native())) << e.path();
    age(e.path());
  }
  base::sweep_temp_files(target.parent_path());
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"catalog.json"});
}

}  // namespace
