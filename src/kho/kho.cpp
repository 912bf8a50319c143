#include "kho/kho.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>

#include "datadir/datadir.hpp"

namespace kho {
namespace fs = std::filesystem;

namespace {
std::mutex mu;
std::optional<fs::path> ROOT;
bool started = false;

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void init() {
  std::lock_guard lk(mu);
  if (started) return;
  started = true;
  if (auto d = datadir::data_dir()) {
    ROOT = *d / "kho3";
  } else if (auto t = datadir::private_temp_dir("velmar-kho3")) {
    ROOT = *t;
  }
  // The preview warm-up thread: there are no preview packs to load until
  // the store is built, so it ends at once.
  try {
    std::thread([] {}).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

std::optional<fs::path> root() {
  std::lock_guard lk(mu);
  return ROOT;
}

std::string utf8_lossy(const std::string& s) {
  // Each maximal prefix of a well-formed sequence that breaks off becomes
  // one U+FFFD, as the usual lossy UTF-8 readers do.
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, n = s.size();
  auto cont = [&](std::size_t k, unsigned lo, unsigned hi) {
    if (k >= n) return false;
    unsigned b = static_cast<unsigned char>(s[k]);
    return b >= lo && b <= hi;
  };
  while (i < n) {
    unsigned c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) len = 2;
    else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    bool ok = cont(k, lo, hi);
    if (ok) {
      ++k;
      while (k < i + len && cont(k, 0x80, 0xbf)) ++k;
      ok = k == i + len;
    }
    if (ok) {
      out.append(s, i, len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i = k;
  }
  return out;
}

std::string percent_decode(const std::string& path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int h = hexval(path[i + 1]), l = hexval(path[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return utf8_lossy(bytes);
}

std::optional<std::pair<std::vector<unsigned char>, std::string>> serve(const std::string&) { return std::nullopt; }

}  // namespace kho
