/*
 * Appends stamped lines to app.log, opening and closing the file for each line and dropping the
 * line when a step fails. Lines from the page are counted, cut and flattened before they reach the
 * shared writer, while fatal errors are first put into one fixed format. The terminate hook uses
 * that same path, then hands over to the handler it replaced. A mutex orders the threads of this
 * process; the line counter is atomic and stays outside it.
 */
#include "applog/applog.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "datadir/datadir.hpp"

namespace applog {
namespace fs = std::filesystem;

namespace {
// Held from the folder and size checks to the last write, so that two threads cannot rotate at
// once or mix their lines.
std::mutex LOCK;
std::atomic<unsigned> JS_LINES{0};
std::terminate_handler previous_terminate = nullptr;
constexpr std::uintmax_t kRotateAbove = 1048576;

std::string timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return fmt::format("{}.{:03d}", buf, static_cast<int>(ms));
}

// Cuts a UTF-8 text after `n` Unicode scalar values.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = s[i];
    // The lead byte tells the length: 0xE2 >> 4 is 14, hence three bytes. A stray continuation
    // byte counts as one character, so the loop moves on even in malformed text.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(s.size(), i + len);
    ++count;
  }
  return s.substr(0, i);
}

// A thrown type not caught by name, or a terminate without an exception, leaves the message at
// "?". The abort covers an earlier handler that is absent or returns.
[[noreturn]] void on_terminate() {
  std::string message = "?";
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (const std::string& s) {
      message = s;
    } catch (const char* s) {
      message = s;
    } catch (...) {
    }
  }
  // The throwing site is not known here: the line says so.
  log(panic_line(message, "?:0", thread_name()));
  if (previous_terminate) previous_terminate();
  std::abort();
}
}  // namespace

std::optional<fs::path> log_dir() {
  auto d = datadir::data_dir();
  if (!d) return std::nullopt;
  return *d / "logs";
}

void log(const std::string& message) {
  try {
    auto dir = log_dir();
    if (!dir) return;
    std::lock_guard lk(LOCK);
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return;
    // The log holds paths of the user's files: keep it private.
    ::chmod(dir->c_str(), 0700);
    fs::path file = *dir / "app.log";
    auto size = fs::file_size(file, ec);
    // A missing file sets ec and skips the rename. Otherwise app.log.1 is replaced, so one older
    // log is kept; if the rename fails, lines go on into the large file.
    if (!ec && size > kRotateAbove) fs::rename(file, *dir / "app.log.1", ec);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string line = fmt::format("{} [{}] {}\n", timestamp(), ::getpid(), message);
    std::size_t off = 0;
    // A write may take only part of the line; the loop carries on from the first unwritten byte.
    while (off < line.size()) {
      ssize_t w = ::write(fd, line.data() + off, line.size() - off);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    ::close(fd);
  } catch (...) {
  }
}

void app_log(const std::string& line) {
  // fetch_add returns the count before the increment: 0 to 49 pass, and the 51st call sees 50 and
  // is dropped.
  if (JS_LINES.fetch_add(1) >= 50) return;
  std::string s = first_chars(line, 600);
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  log("js: " + s);
}

std::string panic_line(const std::string& message, const std::string& location, const std::string& thread) {
  return "PANIC [" + thread + "] " + message + " @ " + location;
}

std::string thread_name() {
  auto name = base::own_thread_name();
  return name && !name->empty() ? *name : std::string("?");
}

std::string location_text(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

void report_fatal(const std::string& message, std::source_location where) {
  log(panic_line(message, location_text(where), thread_name()));
}

void install() {
  std::terminate_handler prev = std::set_terminate(on_terminate);
  // A second install gets on_terminate itself back. Storing that as the previous handler would
  // make the hook call itself without end.
  if (prev != on_terminate) previous_terminate = prev;
}

void reset_js_lines_for_tests() { JS_LINES = 0; }

}  // namespace applog
