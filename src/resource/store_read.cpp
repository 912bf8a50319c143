/*
 * Sends library reads to the installed reader, or falls back to disk or to an empty answer when
 * the wanted member is missing.
 */
#include "resource/store_read.hpp"

#include <memory>
#include <mutex>

namespace resource {

namespace {
std::mutex mu;
std::shared_ptr<const StoreReader> READER;

// The copied pointer keeps the reader alive after the lock is released, so a slow read does not
// hold up others.
std::shared_ptr<const StoreReader> current() {
  std::lock_guard lk(mu);
  return READER;
}
}  // namespace

void install_store_reader(StoreReader reader) {
  auto r = std::make_shared<const StoreReader>(std::move(reader));
  std::lock_guard lk(mu);
  READER = std::move(r);
}

ReadResult read_path(const std::string& path, std::uint64_t limit) {
  auto r = current();
  if (r && r->read_path) return r->read_path(path, limit);
  return read_disk(path, limit);
}

std::optional<std::expected<Bytes, std::string>> read_full(const std::string& path) {
  auto r = current();
  if (r && r->read_full) return r->read_full(path);
  return std::nullopt;
}

}  // namespace resource
