/*
 * Drives the data folder code through environment variables and compares the paths it returns. A
 * title that starts with a bracket once trimmed turns test mode on, and a folder that is not blank
 * then replaces both the app data and the cache folder. Without test mode the paths come from the
 * XDG variables or, failing those, from HOME. The tests that depend on the environment change it
 * through an EnvGuard before they call the code. The last two tests ask the system itself about
 * the temporary folder and the memory size.
 */
#include "datadir/datadir.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/env.hpp"

using testsupport::EnvGuard;

TEST(DataDir, OverrideDirMatrix) {
  struct Case {
    const char* title;  // nullptr: unset
    const char* data;   // nullptr: unset
    const char* want;   // nullptr: no test data folder
  };
  const Case cases[] = {
      {nullptr, "/tmp/x", nullptr},          // no title: not test mode
      {"T1", "/tmp/x", nullptr},             // title without a bracket
      {"[T1]", nullptr, nullptr},            // test mode without a folder
      {"[T1]", "   ", nullptr},              // blank folder
      {"[T1]", "  /tmp/x \t", "/tmp/x"},     // trimmed both ends
      {"   [T1] Album  ", "/tmp/y", "/tmp/y"}, // leading blanks before the bracket
      {"\t[", "/tmp/z", "/tmp/z"},
      {"x[", "/tmp/z", nullptr},
      // Unicode white space: no-break, ideographic and line-separator spaces.
      {"\u00a0[T1]", "\u3000/tmp/u\u00a0\u2028", "/tmp/u"},
      {"[T1]", "\u00a0\u3000", nullptr},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    // Both variables are set or unset for each row, so a value inherited from the calling shell
    // cannot decide the result.
    if (c.title) env.set("VELMAR_TEST_TITLE", c.title); else env.unset("VELMAR_TEST_TITLE");
    if (c.data) env.set("VELMAR_TEST_DATA_DIR", c.data); else env.unset("VELMAR_TEST_DATA_DIR");
    auto got = datadir::override_dir();
    SCOPED_TRACE(std::string(c.title ? c.title : "(unset)") + " / " + (c.data ? c.data : "(unset)"));
    // The value is read only after the ASSERT, since dereferencing an empty optional is undefined.
    // A failed ASSERT leaves the whole test, so the later rows do not run.
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), c.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(DataDir, TestTitleIsTrimmedOfUnicodeWhiteSpace) {
  EnvGuard env;
  env.set("VELMAR_TEST_TITLE", "\u3000[T] Album\u00a0");
  EXPECT_EQ(datadir::test_title(), "[T] Album");
  env.set("VELMAR_TEST_TITLE", "\u00a0\u2003");
  EXPECT_FALSE(datadir::test_title().has_value());
}

TEST(DataDir, InvalidUnicodeTitleIsNotTestMode) {
  EnvGuard env;
  // The bracket comes first, so looking at the first byte alone would accept this title. The bytes
  // FF and FE never occur in UTF-8.
  env.set("VELMAR_TEST_TITLE", "[\xff\xfe");
  env.set("VELMAR_TEST_DATA_DIR", "/tmp/x");
  EXPECT_FALSE(datadir::test_mode());
  EXPECT_FALSE(datadir::override_dir().has_value());
}

TEST(DataDir, PlatformFoldersFollowXdgAndHome) {
  EnvGuard env;
  env.unset("VELMAR_TEST_TITLE");
  env.set("HOME", "/home/studio");
  env.unset("XDG_DATA_HOME");
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(datadir::app_data_dir().value(), "/home/studio/.local/share/com.dovra.pagemora2");
  EXPECT_EQ(datadir::cache_dir().value().string(), "/home/studio/.cache/com.dovra.pagemora2");
  env.set("XDG_DATA_HOME", "/data");
  // A relative XDG path does not count, so the cache folder still comes from HOME while the data
  // folder follows XDG.
  env.set("XDG_CACHE_HOME", "relative/ignored");
  EXPECT_EQ(datadir::app_data_dir().value(), "/data/com.dovra.pagemora2");
  EXPECT_EQ(datadir::cache_dir().value().string(), "/home/studio/.cache/com.dovra.pagemora2");
  env.unset("HOME");
  env.unset("XDG_DATA_HOME");
  EXPECT_FALSE(datadir::app_data_dir().has_value());
}

TEST(DataDir, TestFolderWinsForDataAndCaches) {
  EnvGuard env;
  env.set("VELMAR_TEST_TITLE", "[t]");
  env.set("VELMAR_TEST_DATA_DIR", "/tmp/velmar-t");
  EXPECT_EQ(datadir::app_data_dir().value(), "/tmp/velmar-t");
  EXPECT_EQ(datadir::cache_dir().value().string(), "/tmp/velmar-t");
}

TEST(DataDir, PrivateTempFolderIsOwnedAndClosed) {
  auto d = datadir::private_temp_dir("unit");
  ASSERT_TRUE(d.has_value()) << d.error();
  struct stat st{};
  // lstat does not follow links, so a symbolic link in place of the folder would fail the
  // directory check below.
  ASSERT_EQ(::lstat(d->parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 077 keeps the group and other bits: mode 0700 gives 0, while 0750 would leave 050 and
  // fail.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(DataDir, TotalMemoryMatchesTheSystem) {
  auto mb = datadir::total_memory_mb();
  // Both factors are widened before the product, and the division rounds down: 2,000,000 pages of
  // 4096 bytes are 7812.5 MiB and give 7812.
  EXPECT_EQ(mb, static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                    static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE)) / 1048576ull);
  EXPECT_GT(mb, 0u);
}
