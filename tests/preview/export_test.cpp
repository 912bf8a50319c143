// Display and export previews and the export-preview memory cache.
#include <gtest/gtest.h>

#include <future>

#include "lib/dispatch.hpp"
#include "netpath/netpath.hpp"
#include "preview/preview.hpp"
#include "support/images.hpp"

namespace {

using testsupport::TempDir;

// Checks the export previews, the memory cache that keeps their encoded text, and the commands
// that expose them. The cache and its budget belong to the process, so each fixture test starts
// and ends with an empty cache and the default budget. Photos are written with a fixed
// modification time, which lets a test choose whether a rewritten file looks unchanged to the
// cache. Most checks then compare the cache's entry and byte counts with the texts that were
// returned.
class ExportCache : public ::testing::Test {
 protected:
  void SetUp() override {
    preview::clear_export_cache();
    preview::set_export_cache_budget(preview::kExportCacheBudget);
  }
  // Repeated after the test so that a tiny budget set in one cannot reach other suites in the same
  // binary.
  void TearDown() override {
    preview::clear_export_cache();
    preview::set_export_cache_budget(preview::kExportCacheBudget);
  }
  std::string photo(const std::string& name, int w, int h, unsigned seed = 1) {
    std::string path = dir.file(name);
    // ASSERT macros return without a value, which a function returning a string does not allow,
    // hence EXPECT.
    EXPECT_TRUE(testsupport::write_jpeg(path, testsupport::photo_like(w, h, seed)));
    EXPECT_TRUE(testsupport::set_mtime(path, 1700000000, 500000000));
    return path;
  }
  // gtest builds a new fixture object for each test, so each one gets its own folder.
  TempDir dir;
};

TEST(ExportMax, Clamped) {
  // No maximum means 3200. Given values are held between 512 and 12000, and both ends are accepted
  // as they are.
  EXPECT_EQ(preview::export_max_side(std::nullopt), 3200u);
  EXPECT_EQ(preview::export_max_side(100), 512u);
  EXPECT_EQ(preview::export_max_side(20000), 12000u);
  EXPECT_EQ(preview::export_max_side(4000), 4000u);
  EXPECT_EQ(preview::export_max_side(512), 512u);
  EXPECT_EQ(preview::export_max_side(12000), 12000u);
}

TEST_F(ExportCache, SizesFollowClampedMaximum) {
  std::string p = photo("a.jpg", 1200, 800);
  struct C {
    std::optional<std::uint32_t> max;
    int w, h;
  };
  // The longer side follows the clamped maximum: 100 is raised to 512, and 800 x 512 / 1200 is
  // 341.3, hence 341. The default enlarges the photo to 3200 x 2133.
  for (auto c : {C{std::nullopt, 3200, 2133}, C{100, 512, 341}, C{1500, 1500, 1000}}) {
    auto uri = preview::get_export_image(p, c.max);
    ASSERT_TRUE(uri) << uri.error();
    auto info = testsupport::jpeg_info(*uri);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, c.w);
    EXPECT_EQ(info->height, c.h);
  }
  // One path with three maxima makes three entries, so the maximum is part of what identifies an
  // entry.
  EXPECT_EQ(preview::export_cache_entries(), 3u);
}

TEST_F(ExportCache, HitServesStoredTextWithoutDecoding) {
  std::string p = photo("a.jpg", 900, 600);
  auto first = preview::get_export_image(p, 3000);
  auto other = preview::get_export_image(p, 4000);
  ASSERT_TRUE(first && other);
  EXPECT_EQ(preview::export_cache_entries(), 2u);
  EXPECT_EQ(preview::export_cache_bytes(), first->size() + other->size());
  // Replace the pixels but keep the modification time: a hit never opens
  // the file, so the stored preview comes back.
  ASSERT_TRUE(testsupport::write_jpeg(p, testsupport::quadrants(300, 200)));
  // Writing the file gave it a new time, so the seconds and nanoseconds that photo() set are both
  // put back.
  ASSERT_TRUE(testsupport::set_mtime(p, 1700000000, 500000000));
  auto again = preview::get_export_image(p, 3000);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
}

TEST_F(ExportCache, NewModificationTimeReplacesEntry) {
  std::string p = photo("a.jpg", 900, 600);
  auto first = preview::get_export_image(p, 3000);
  ASSERT_TRUE(first);
  ASSERT_TRUE(testsupport::write_jpeg(p, testsupport::quadrants(300, 200)));
  ASSERT_TRUE(testsupport::set_mtime(p, 1700000001, 0));
  auto fresh = preview::get_export_image(p, 3000);
  ASSERT_TRUE(fresh);
  // Both pictures are 3 to 2 and come out 2000 high, so the text, not the size, shows that the new
  // pixels were read.
  EXPECT_NE(*fresh, *first);
  EXPECT_EQ(testsupport::jpeg_info(*fresh)->height, 2000);
  // The stale entry is replaced, not kept beside the new one, and its bytes leave the total.
  EXPECT_EQ(preview::export_cache_entries(), 1u);
  EXPECT_EQ(preview::export_cache_bytes(), fresh->size());
}

TEST_F(ExportCache, FailureCachesNothing) {
  auto r = preview::get_export_image(dir.file("missing.jpg"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(preview::export_cache_entries(), 0u);
  // A network path is refused with the same text as in the decoder, and this too must leave the
  // cache alone.
  auto net = preview::get_export_image("//203.0.113.9/share/a.jpg", std::nullopt);
  ASSERT_FALSE(net);
  EXPECT_EQ(net.error(), netpath::refusal("//203.0.113.9/share/a.jpg"));
}

// The whole cache empties when an insert would pass the budget; a preview
// larger than the budget is still kept until the next insert.
TEST_F(ExportCache, FlushWhenBudgetPassed) {
  std::string a = photo("a.jpg", 900, 600, 1), b = photo("b.jpg", 900, 600, 2);
  auto ua = preview::get_export_image(a, 1000);
  ASSERT_TRUE(ua);
  // Measure b's text once, then set the budget so that a + b does not fit.
  auto ub = preview::get_export_image(b, 1000);
  ASSERT_TRUE(ub);
  preview::clear_export_cache();
  ASSERT_TRUE(preview::get_export_image(a, 1000));
  // One byte short of both texts: inserting b empties the cache and b is stored alone, rather than
  // a being kept.
  preview::set_export_cache_budget(ua->size() + ub->size() - 1);
  ASSERT_TRUE(preview::get_export_image(b, 1000));
  EXPECT_EQ(preview::export_cache_entries(), 1u);
  EXPECT_EQ(preview::export_cache_bytes(), ub->size());
  // Exactly at the budget still fits.
  preview::clear_export_cache();
  // The sum equals the budget here, so only going past it may cause a flush.
  preview::set_export_cache_budget(ua->size() + ub->size());
  ASSERT_TRUE(preview::get_export_image(a, 1000));
  ASSERT_TRUE(preview::get_export_image(b, 1000));
  EXPECT_EQ(preview::export_cache_entries(), 2u);
  // Larger than the whole budget: stored alone.
  preview::clear_export_cache();
  // Ten bytes is less than the data URI prefix alone, so no preview can fit.
  preview::set_export_cache_budget(10);
  ASSERT_TRUE(preview::get_export_image(a, 1000));
  EXPECT_EQ(preview::export_cache_entries(), 1u);
  EXPECT_EQ(preview::export_cache_bytes(), ua->size());
  // The oversized a gives way as soon as the next preview is inserted.
  ASSERT_TRUE(preview::get_export_image(b, 1000));
  EXPECT_EQ(preview::export_cache_entries(), 1u);
  EXPECT_EQ(preview::export_cache_bytes(), ub->size());
}

TEST_F(ExportCache, ReleaseReportsFreedBytes) {
  EXPECT_EQ(preview::clear_export_cache(), 0u);
  std::string p = photo("a.jpg", 600, 400);
  auto u = preview::get_export_image(p, std::nullopt);
  ASSERT_TRUE(u);
  // The return value is the length of the stored text, the same measure that export_cache_bytes
  // uses.
  EXPECT_EQ(preview::clear_export_cache(), u->size());
  EXPECT_EQ(preview::export_cache_bytes(), 0u);
  EXPECT_EQ(preview::export_cache_entries(), 0u);
}

// The commands read their arguments as the table gives them.
TEST_F(ExportCache, Commands) {
  std::string p = photo("a.jpg", 1000, 750);
  // The answer may arrive on another thread after invoke_handler has returned, so the test waits
  // on the future.
  std::promise<lib::Result> done;
  // A JSON null for maxPx stands for no maximum, which gives the default of 3200.
  ASSERT_TRUE(lib::invoke_handler("get_export_image", {{"path", p}, {"maxPx", nullptr}},
                                  [&](lib::Result r) { done.set_value(std::move(r)); }));
  auto r = done.get_future().get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testsupport::jpeg_info(r->get<std::string>())->width, 3200);

  std::promise<lib::Result> shown;
  ASSERT_TRUE(lib::invoke_handler("get_display_image", {{"path", p}}, [&](lib::Result r) { shown.set_value(std::move(r)); }));
  auto d = shown.get_future().get();
  ASSERT_TRUE(d) << d.error();
  auto info = testsupport::jpeg_info(d->get<std::string>());
  // The display command takes no maximum: 1000 x 750 is always fitted to 1600, giving 1200 in
  // height.
  EXPECT_EQ(info->width, 1600);
  EXPECT_EQ(info->height, 1200);

  // No promise is used here: the test relies on this command answering before invoke_handler
  // returns.
  lib::Result released;
  ASSERT_TRUE(lib::invoke_handler("release_export_cache", lib::json::object(), [&](lib::Result r) { released = std::move(r); }));
  ASSERT_TRUE(released);
  // Only the export text is counted, so the display preview made in between was not put in this
  // cache.
  EXPECT_EQ(released->get<std::uint64_t>(), r->get<std::string>().size());
}

}  // namespace
