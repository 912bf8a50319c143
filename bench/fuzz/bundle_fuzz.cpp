// libFuzzer target for the bundle reader. Each input is read three ways:
// as a body without its gzip layer, as a gzip stream under a small bound
// on what it may inflate to, and gzipped here first so that the parser
// behind the inflater sees every input too. Every record name also goes
// through the relative-path rule, as every consumer of a bundle does.
// Built for libFuzzer with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt); run by
// hand, e.g. build-fuzz/fuzz_bundle -max_total_time=300 corpus/
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packsync/bundle.hpp"

namespace {
std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&zs, size) + 32);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

void names(const std::expected<std::vector<packsync::Record>, std::string>& r) {
  if (!r) return;
  for (const auto& rec : *r) (void)packsync::safe_rel(rec.name);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  names(packsync::parse_bundle(in));
  names(packsync::read_bundle(in, 1 << 20));
  auto gz = gzip(data, size);
  names(packsync::read_bundle(gz, 1 << 20));
  return 0;
}
