/*
 * Turns photo files into metadata records with a thumbnail and streams them as JSON events. An
 * import notes the cancel counter, lists or filters its paths and hands them to a worker pool;
 * workers queue finished events, and the calling thread alone sends them to the channel. One photo
 * is answered from the metadata cache when path, size and modification time match, and is
 * otherwise decoded and stored there. Cancelling raises the shared counter, so running imports see
 * a foreign value and skip their remaining photos. The cache folder must be set before photos are
 * processed, or they are read without a cache.
 */
#include "import/import.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <vips/vips.h>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "import/siphash.hpp"
#include "netpath/netpath.hpp"
#include "preview/pixels.hpp"
#include "preview/preview.hpp"
#include "preview/vips.hpp"

namespace import {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Counts cancellations and is never reset. An import remembers the value it started with and
// counts as cancelled once the two differ, so one step ends all running imports and leaves later
// ones alone.
std::atomic<std::uint64_t> CANCEL_SEQ{0};

// Nanoseconds since 1970 of a stat time; 0 before 1970.
unsigned __int128 nanos(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  // Widened before multiplying, because 64-bit seconds times 1000000000 can exceed 64 bits.
  return static_cast<unsigned __int128>(t.tv_sec) * 1000000000u + static_cast<unsigned __int128>(t.tv_nsec);
}

std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  // The largest 128-bit value has 39 digits, so 48 bytes are enough. Digits are stored last first,
  // 120 as "021", and the reverse iterators turn them round.
  char buf[48];
  int i = 0;
  while (v > 0) {
    buf[i++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(std::make_reverse_iterator(buf + i), std::make_reverse_iterator(buf));
}

// The float's shortest decimal, read back as a double so that the JSON
// writer prints the same digits.
double ratio_value(float f) {
  // A direct cast would print 0.1f as 0.10000000149011612; going through the text "0.1" gives the
  // double that prints as 0.1.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- records

namespace {
// Shared by the cached record and the image event, so both carry the same fields. The keys keep
// the order in which they are set here.
void put_meta(ordered_json& j, const ImageMeta& m) {
  j["id"] = m.id;
  j["path"] = m.path;
  j["name"] = m.name;
  j["width"] = m.width;
  j["height"] = m.height;
  j["ratio"] = ratio_value(m.ratio);
  j["capturedAt"] = m.captured_at;
  j["thumb"] = m.thumb;
  j["isBw"] = m.is_bw;
  j["stamp"] = m.stamp;
}
}  // namespace

ordered_json meta_json(const ImageMeta& m) {
  ordered_json j;
  put_meta(j, m);
  return j;
}

std::string meta_text(const ImageMeta& m) {
  // Bytes that are not UTF-8 become the replacement character; the default handler would throw on
  // them.
  return meta_json(m).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Goes through the text so that strings are valid UTF-8 before they become part of a larger value,
// whose own dump could otherwise throw.
void to_json(nlohmann::ordered_json& j, const ImageMeta& m) { j = nlohmann::ordered_json::parse(meta_text(m)); }

// A missing field or a wrong type rejects the whole record, so a damaged cache entry leads to a
// new reading of the photo. Only "stamp" may be absent; when present it must be a string.
std::optional<ImageMeta> parse_meta(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto str = [&](const char* k, std::string& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto u32 = [&](const char* k, std::uint32_t& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_integer()) return false;
    // The parser keeps numbers without a minus sign as unsigned and negative ones as signed, so
    // each kind has its own range test. 4294967295 passes, 4294967296 and -1 are refused.
    if (it->is_number_unsigned()) {
      auto v = it->get<std::uint64_t>();
      if (v > 0xffffffffull) return false;
      out = static_cast<std::uint32_t>(v);
      return true;
    }
    auto v = it->get<std::int64_t>();
    if (v < 0 || v > 0xffffffffll) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  };
  ImageMeta m;
  if (!str("id", m.id) || !str("path", m.path) || !str("name", m.name) || !u32("width", m.width) ||
      !u32("height", m.height))
    return std::nullopt;
  auto r = j.find("ratio");
  if (r == j.end() || !r->is_number()) return std::nullopt;
  m.ratio = static_cast<float>(r->get<double>());
  if (!str("capturedAt", m.captured_at) || !str("thumb", m.thumb)) return std::nullopt;
  auto bw = j.find("isBw");
  if (bw == j.end() || !bw->is_boolean()) return std::nullopt;
  m.is_bw = bw->get<bool>();
  auto st = j.find("stamp");
  if (st != j.end()) {
    if (!st->is_string()) return std::nullopt;
    m.stamp = st->get<std::string>();
  }
  return m;
}

// The total counts the photos handed to the import, before any is tried; after a cancel the counts
// in the "done" event can add up to less.
std::string started_event(std::uint64_t total) {
  ordered_json j;
  j["kind"] = "started";
  j["total"] = total;
  return j.dump();
}

std::string image_event(const ImageMeta& m) {
  ordered_json j;
  j["kind"] = "image";
  put_meta(j, m);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string failed_event(const std::string& path, const std::string& error) {
  ordered_json j;
  j["kind"] = "failed";
  j["path"] = path;
  j["error"] = error;
  // Paths are bytes; a name that is not UTF-8 must still reach the page.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string done_event(std::uint64_t ok, std::uint64_t failed) {
  ordered_json j;
  j["kind"] = "done";
  j["ok"] = ok;
  j["failed"] = failed;
  return j.dump();
}

// ---------------------------------------------------------------- ids and stamps

std::string hash_path(const std::string& path) {
  SipHasher13 h;
  h.write(path);
  // 0xff does not occur in UTF-8 text, so it marks the end of the path. Changing what is hashed
  // here would change the id of every photo.
  h.write_u8(0xff);
  return fmt::format("img_{:016x}", h.finish());
}

// A file of 2048 bytes modified 1.5 seconds after 1970 gives "2048-1500000000". An empty text
// means that stat failed.
std::string stamp_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(static_cast<std::uint64_t>(st.st_size)) + "-" + u128_text(nanos(st.st_mtim));
}

// ---------------------------------------------------------------- metadata cache

namespace {
// Guards META_CACHE, which is set at most once; readers take a copy of the path and work without
// the lock.
std::mutex meta_mu;
std::optional<fs::path> META_CACHE;

// An entry is one photo's metadata record: a few hundred bytes.
constexpr std::size_t kMaxMetaEntryBytes = 1 << 20;

// Writes the entry through an exclusively created temporary file and a
// rename, so a reader sees the old entry, none, or the whole new one. A
// lost entry is only read again from the photo, so it is not synced.
void write_entry(const fs::path& entry, const std::string& text) { (void)base::write_file(entry, text, {.sync = false}); }

// Size and modification time are part of the name, so an edited photo gets another entry and its
// old one is no longer found. Nothing here removes old entries.
std::optional<fs::path> entry_for(const fs::path& dir, const std::string& path, const struct stat& st) {
  SipHasher13 h;
  h.write(path);
  h.write_u8(0xff);
  h.write_u64(static_cast<std::uint64_t>(st.st_size));
  h.write_u128(nanos(st.st_mtim));
  h.write_u32(1);
  return dir / fmt::format("{:016x}.json", h.finish());
}

}  // namespace

void init_meta_cache(const fs::path& folder) {
  // A link in the cache folder's place is not followed: the import then
  // runs without the cache.
  if (!base::make_own_dir(folder)) return;
  std::lock_guard lk(meta_mu);
  // The first folder stays; later calls do not replace it.
  if (!META_CACHE) META_CACHE = folder;
}

std::optional<fs::path> meta_cache_dir() {
  std::lock_guard lk(meta_mu);
  return META_CACHE;
}

// Names the entry for the photo's present size and time, whether or not that entry has been
// written. There is no name without a cache folder or when stat fails.
std::optional<fs::path> meta_entry_path(const std::string& path) {
  auto dir = meta_cache_dir();
  if (!dir) return std::nullopt;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return entry_for(*dir, path, st);
}

// ---------------------------------------------------------------- one photo

bool is_bw_pixels(const std::uint8_t* rgb, std::size_t pixels) {
  // Averages the saturation (largest minus smallest channel, divided by the largest) and calls the
  // picture grey below 0.06. A pixel of 100, 98, 95 gives 5 / 100 = 0.05, while 200, 190, 180
  // gives 0.1. Black pixels count as 0, which avoids dividing by zero, and no pixels at all give
  // false.
  float sum = 0.0f, count = 0.0f;
  for (std::size_t i = 0; i < pixels; ++i) {
    float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    sum += mx > 0.0f ? (mx - mn) / mx : 0.0f;
    count += 1.0f;
  }
  return count > 0.0f && sum / count < 0.06f;
}

namespace {

// Uses the machine's local time zone, so the text for one file can differ between machines.
std::string local_time_text(const struct timespec& t) {
  std::time_t secs = t.tv_sec;
  std::tm tm{};
  if (!::localtime_r(&secs, &tm)) return "0000-00-00 00:00:00";
  char buf[64];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return "0000-00-00 00:00:00";
  return buf;
}

// The grey test's 64-pixel sample of the decoded picture.
constexpr std::uint32_t kGreySampleBox = 64;

}  // namespace

std::expected<ImageMeta, std::string> process_one(const std::string& path) {
  if (!netpath::allowed(path)) return std::unexpected(netpath::refusal(path));
  // Taken before the photo is read: if the file changes during the reading, the record carries the
  // old stamp and a later comparison shows the difference.
  const std::string stamp = stamp_of(path);

  std::optional<fs::path> entry;
  if (auto dir = meta_cache_dir()) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      entry = entry_for(*dir, path, st);
      if (auto text = base::read_file(*entry, kMaxMetaEntryBytes)) {
        // The file name is only a 64-bit hash, so the path inside the record is compared too; an
        // entry of another photo is passed over and the photo is read anew.
        if (auto m = parse_meta(*text); m && m->path == path) {
          m->stamp = stamp;
          return *m;
        }
      }
    }
  }

  // The EXIF block comes first because its orientation is needed for loading the pixels.
  const ExifInfo exif = read_exif(path);
  auto fitted = preview::load_fitted_pixels(path, 320, exif.orientation, kGreySampleBox);
  if (!fitted) return std::unexpected(fitted.error());

  ImageMeta m;
  if (exif.date) {
    m.captured_at = *exif.date;
  } else {
    struct stat st{};
    // Without an EXIF date the modification time stands in, and zeros when that cannot be read
    // either.
    m.captured_at = ::stat(path.c_str(), &st) == 0 ? local_time_text(st.st_mtim) : "0000-00-00 00:00:00";
  }
  auto thumb = preview::jpeg_data_uri(fitted->rgb, 72);
  if (!thumb) return std::unexpected(thumb.error());
  m.thumb = std::move(*thumb);
  m.is_bw = is_bw_pixels(fitted->sample.data.data(), fitted->sample.data.size() / 3);
  m.id = hash_path(path);
  m.name = base::utf8_lossy(std::string(netpath::file_name(path)));
  m.width = fitted->width;
  m.height = fitted->height;
  // The lower bound of 1 avoids a division by zero.
  m.ratio = static_cast<float>(m.width) / static_cast<float>(std::max<std::uint32_t>(m.height, 1));
  m.path = path;
  m.stamp = stamp;
  // Reached only when every step has succeeded, so failures are not cached and the photo is tried
  // again next time.
  if (entry) write_entry(*entry, meta_text(m));
  return m;
}

// ---------------------------------------------------------------- listing

bool has_supported_ext(const std::string& path) {
  std::string_view ext;
  if (!netpath::file_extension(path, ext) || !base::valid_utf8(ext)) return false;
  std::string e(ext);
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e == "jpg" || e == "jpeg" || e == "png" || e == "tif" || e == "tiff" || e == "heic" || e == "heif";
}

namespace {

// Depth first in the order the file system lists entries, a folder's own
// entry before its contents; links are neither followed nor listed.
// Returns false when `stop` asked to end the walk.
}  // namespace

bool walk_photos(const std::string& dir, std::vector<std::string>& out, const std::function<bool()>& stop) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened is passed over and the walk goes on; false is kept for a stop.
  if (!d) return true;
  std::string base = dir;
  if (base.empty() || base.back() != '/') base.push_back('/');
  bool go_on = true;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Asked before each entry, so a cancel also takes effect inside a large folder. Photos found
    // so far stay in `out`.
    if (stop && stop()) {
      go_on = false;
      break;
    }
    std::string child = base + e->d_name;
    unsigned char type = e->d_type;
    // Some file systems do not report the type. lstat fills it in without following links, so a
    // link still comes out as DT_LNK and is left out.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::lstat(child.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (!walk_photos(child, out, stop)) {
        go_on = false;
        break;
      }
    } else if (type == DT_REG) {
      if (has_supported_ext(child)) out.push_back(base::utf8_lossy(child));
    }
  }
  ::closedir(d);
  return go_on;
}

namespace {

bool is_dir(const std::string& path) {
  // stat follows links, so a link to a folder is accepted as the starting point, though the walk
  // below it skips links.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records handed from the pool to the forwarding thread.
class Records {
 public:
  void push(bool image, std::string text) {
    {
      std::lock_guard lk(mu_);
      q_.emplace_back(image, std::move(text));
    }
    cv_.notify_one();
  }
  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool pop(std::pair<bool, std::string>& out) {
    std::unique_lock lk(mu_);
    // Waking on `closed_` as well lets the reader finish. Records still queued at the close are
    // handed out first; false comes only when the queue is closed and empty.
    cv_.wait(lk, [&] { return closed_ || !q_.empty(); });
    if (q_.empty()) return false;
    out = std::move(q_.front());
    q_.pop_front();
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<bool, std::string>> q_;
  bool closed_ = false;
};

}  // namespace

namespace {

// Every photo an import leaves out is named in the log, with why: a file
// name may hold a line break, which would start a line of its own.
void log_skipped(const std::string& path, const std::string& why) {
  std::string line = "import: skipped " + base::utf8_lossy(path) + ": " + why;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  applog::log(line);
}

}  // namespace

std::uint64_t cancel_seq() { return CANCEL_SEQ.load(); }

void process_files(const std::vector<std::string>& paths, const runtime::Channel& channel, std::uint64_t generation,
                   const ProcessFn& process) {
  channel.send_raw(started_event(paths.size()));
  std::uint64_t ok = 0, failed = 0;
  Records records;
  // The parallel loop blocks its thread, so it gets one of its own and the caller stays free to
  // forward records while photos are still being read.
  std::thread driver([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, paths.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) {
            // A skipped photo gives neither an image nor a failed event. Photos already being read
            // are finished and still reported.
            if (CANCEL_SEQ.load() != generation) continue;
            const std::string& p = paths[i];
            std::expected<ImageMeta, std::string> res;
            try {
              res = process(p);
            } catch (...) {
              // An exception from one photo becomes its failed event; let through, it would leave
              // the driver thread and end the program.
              res = std::unexpected(std::string(kPanicText));
            }
            if (res) records.push(true, image_event(*res));
            else {
              log_skipped(p, res.error());
              records.push(false, failed_event(p, res.error()));
            }
          }
        },
        tbb::simple_partitioner());
    // Must follow the loop: without it the forwarding loop would wait for ever once the queue is
    // empty.
    records.close();
  });
  std::pair<bool, std::string> rec;
  // Events go out in the order in which photos finish, not in the order of `paths`. Both counters
  // are touched only by this thread and need no lock.
  while (records.pop(rec)) {
    (rec.first ? ok : failed) += 1;
    channel.send_raw(std::move(rec.second));
  }
  // The driver uses `records` and `paths` by reference, so it has to end before this function
  // returns.
  driver.join();
  channel.send_raw(done_event(ok, failed));
}

std::expected<void, std::string> import_files(const std::vector<std::string>& paths, const runtime::Channel& on_event) {
  // Read before the filtering, so that a cancel arriving meanwhile also ends this import.
  const std::uint64_t generation = CANCEL_SEQ.load();
  std::vector<std::string> kept;
  for (const auto& p : paths)
    if (has_supported_ext(p)) kept.push_back(p);
  process_files(kept, on_event, generation);
  return {};
}

std::expected<void, std::string> import_folder(const std::string& path, const runtime::Channel& on_event) {
  const std::uint64_t generation = CANCEL_SEQ.load();
  // Refused before any event is sent, so the caller gets an error and no "started".
  if (!is_dir(path)) return std::unexpected("Không phải thư mục: " + path);
  std::vector<std::string> found;
  walk_photos(path, found, [&] { return CANCEL_SEQ.load() != generation; });
  // Also runs after a cancelled walk: "started" then gives the number found so far, and "done"
  // follows with 0 and 0.
  process_files(found, on_event, generation);
  return {};
}

void cancel_import() { CANCEL_SEQ.fetch_add(1, std::memory_order_seq_cst); }

// ---------------------------------------------------------------- small commands

std::vector<std::string> file_stamps(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  // One result per path at the same index; a path that is not allowed gives an empty text, like a
  // missing file.
  for (const auto& p : paths) out.push_back(netpath::allowed(p) ? stamp_of(p) : std::string());
  return out;
}

std::vector<std::string> path_ids(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(hash_path(p));
  return out;
}

std::vector<bool> paths_exist(const std::vector<std::string>& paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    struct stat st{};
    // Links are followed, so a link to a regular file counts as existing; folders do not.
    out.push_back(netpath::allowed(p) && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  }
  return out;
}

std::vector<std::string> list_image_files(const std::string& path) {
  std::vector<std::string> out;
  if (!netpath::allowed(path) || !is_dir(path)) return out;
  // Without a stop function the walk cannot be cancelled and returns when the whole tree has been
  // listed.
  walk_photos(path, out, nullptr);
  return out;
}

std::expected<double, std::string> file_mtime_ms(const std::string& path) {
  if (!netpath::allowed(path)) return std::unexpected(netpath::refusal(path));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(base::errno_text(errno));
  if (st.st_mtim.tv_sec < 0) return std::unexpected(std::string("modification time lies before 1970"));
  // Fractions of a millisecond are kept: 2 s and 500000 ns give 2000.5.
  return (static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9) * 1000.0;
}

// Goes through the cache as well: an edited file has a new size or time and is read anew, an
// unchanged one may come from its entry.
std::expected<ImageMeta, std::string> reload_image(const std::string& path) { return process_one(path); }

}  // namespace import
