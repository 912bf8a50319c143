#include "kho/kho.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"

namespace kho {
namespace fs = std::filesystem;

namespace {
std::mutex mu;
std::optional<fs::path> ROOT;
bool started = false;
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

std::string percent_decode(const std::string& path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int h = base::hex_value(path[i + 1]), l = base::hex_value(path[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return base::utf8_lossy(bytes);
}

std::optional<std::pair<std::vector<unsigned char>, std::string>> serve(const std::string&) { return std::nullopt; }

}  // namespace kho
